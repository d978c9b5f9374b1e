#pragma once
#include "app/services/DayRecord.h"
#include "dayrecord/DayMemory.h"

// The day record the shell talks to: `DayMemory` behind the shell's
// `DayRecord` service. The iPhone import is not in the day record yet and
// keeps its do-nothing default.
class DayMemoryRecord final : public DayRecord {
 public:
  explicit DayMemoryRecord(DayMemory& memory) : m_(memory), before_(memory.attention) {}
  ~DayMemoryRecord() override { m_.attention = before_; }
  void setRoot(const QString& root) override { m_.setRoot(root); }
  void setCallbacks(DayRecordCallbacks c) override {
    m_.onKeepNow = std::move(c.onKeepNow);
    m_.isRecording = std::move(c.isRecording);
    m_.stopRecorder = std::move(c.stopRecorder);
    m_.onForget = std::move(c.onForget);
    m_.onChange = std::move(c.onChange);
    m_.ownerSaid = std::move(c.ownerSaid);
    notices_.notice_ = std::move(c.notice);
    if (notices_.notice_) {
      if (m_.attention != &notices_) notices_.inner_ = m_.attention;
      m_.attention = &notices_;
    }
  }
  const std::vector<DayLine>& recentLines() const override { return m_.recentLines; }
  void tick(double now) override { m_.tick(now); }
  void finishWrites() override { m_.flushIO(); }
  void ensureTodaysLiveFile() override { m_.ensureTodaysLiveFile(); }
  bool ingest(const QString& text, double at, const std::optional<QString>& who, bool layered) override {
    return m_.ingest(text, at, who, layered);
  }
  void applyRoomNames(const std::map<double, QString>& names) override { m_.applyRoomNames(names); }
  void noteDictating(double until, double now) override { m_.noteDictating(until, now); }
  void whatDidISay() override { m_.whatDidISay(); }
  void whatDidIMiss() override { m_.whatDidIMiss(); }
  const std::vector<RememberNote>& todayNotes() const override { return m_.todayNotes; }
  std::optional<Forgot> lastForget() const override {
    if (!m_.lastForget) return std::nullopt;
    return Forgot{m_.lastForget->from, m_.lastForget->to, m_.lastForget->at};
  }
  std::optional<double> offRecordSince() const override { return m_.offRecordSince; }
  void goOffRecord(double at) override { m_.goOffRecord(at); }
  void backOnRecord(double at) override { m_.backOnRecord(at); }
  void forget(double from, double to) override { m_.forget(from, to); }
  void deleteEverythingLocal(SerialQueue* fileQueue, std::function<void(bool)> done) override {
    m_.deleteEverythingLocal(fileQueue, std::move(done));
  }
  void extractNow() override { m_.extractNow(); }
  int rememberWaiting() const override { return m_.rememberWaiting; }

 private:
  // The record's notices reach the shell's attention service; the day lines
  // (what to consider, what was just said or missed) still go to the sink the
  // record had before, so taking the notices loses none of them.
  class Notices final : public AttentionSink {
   public:
    void notice(const QString& title, const QString& detail, bool asked) override { notice_(title, detail, asked); }
    void consider(const QString& text, const std::vector<DayLine>& recent) override {
      if (inner_) inner_->consider(text, recent);
    }
    void justSaid(const std::vector<DayLine>& lines) override {
      if (inner_) inner_->justSaid(lines);
    }
    void whatDidIMiss(const std::vector<DayLine>& recent) override {
      if (inner_) inner_->whatDidIMiss(recent);
    }
    std::function<void(const QString&, const QString&, bool)> notice_;
    AttentionSink* inner_ = nullptr;
  };
  DayMemory& m_;
  AttentionSink* before_;
  Notices notices_;
};
