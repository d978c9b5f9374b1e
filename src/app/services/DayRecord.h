#pragma once
#include "app/services/ServiceTrace.h"
#include "dayrecord/DayLine.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// What the shell asks of the day record. The default keeps no lines and
// takes every line it is handed, so the shell's own text paths run.

struct DayRecordCallbacks {
  std::function<void(double at, bool on)> onKeepNow;
  std::function<bool()> isRecording;
  std::function<void()> stopRecorder;
  std::function<void(double from, double to)> onForget;
  std::function<void()> onChange;
};

class DayRecord : public TracedService {
 public:
  virtual void setRoot(const QString& root) { (void)root; note("day.setRoot"); }
  virtual void setCallbacks(DayRecordCallbacks callbacks) { (void)callbacks; }
  // The recent day lines, newest last.
  virtual const std::vector<DayLine>& recentLines() const { return none_; }
  virtual void tick(double now) { (void)now; }
  // True when the line was kept as a day line.
  virtual bool ingest(const QString& text, double at, const std::optional<QString>& who, bool layered) {
    (void)text, (void)at, (void)who, (void)layered;
    return true;
  }
  virtual void applyRoomNames(const std::map<double, QString>& names) { (void)names; }
  // "What did I just say?"
  virtual void whatDidISay() { note("day.whatDidISay"); }
  // Imports the iPhone app's days; done(earliest time imported) on the main thread.
  virtual void importIPhoneDays(std::function<void(std::optional<double>)> done) {
    (void)done;
    note("day.importIPhoneDays");
  }

 private:
  std::vector<DayLine> none_;
};
