#pragma once
#include "app/services/DayRecord.h"
#include "dayrecord/DayMemory.h"

// The day record the shell talks to: `DayMemory` behind the shell's
// `DayRecord` service. Room names and the iPhone import are not in the day
// record yet and keep their do-nothing defaults.
class DayMemoryRecord final : public DayRecord {
 public:
  explicit DayMemoryRecord(DayMemory& memory) : m_(memory) {}
  void setRoot(const QString& root) override { m_.setRoot(root); }
  void setCallbacks(DayRecordCallbacks c) override {
    m_.onKeepNow = std::move(c.onKeepNow);
    m_.isRecording = std::move(c.isRecording);
    m_.stopRecorder = std::move(c.stopRecorder);
    m_.onForget = std::move(c.onForget);
    m_.onChange = std::move(c.onChange);
  }
  const std::vector<DayLine>& recentLines() const override { return m_.recentLines; }
  void tick(double now) override { m_.tick(now); }
  bool ingest(const QString& text, double at, const std::optional<QString>& who, bool layered) override {
    return m_.ingest(text, at, who, layered);
  }

 private:
  DayMemory& m_;
};
