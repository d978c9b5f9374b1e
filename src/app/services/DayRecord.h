#pragma once
#include "app/services/ServiceTrace.h"
#include "dayrecord/DayLine.h"
#include "dayrecord/RememberNote.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class SerialQueue;

// What the shell asks of the day record. The default keeps no lines and
// takes every line it is handed, so the shell's own text paths run.

struct DayRecordCallbacks {
  std::function<void(double at, bool on)> onKeepNow;
  std::function<bool()> isRecording;
  std::function<void()> stopRecorder;
  std::function<void(double from, double to)> onForget;
  std::function<void()> onChange;
  std::function<bool(double at, const QString& text)> ownerSaid;
  // A notice of the record for the owner (a day file the disk refuses).
  std::function<void(const QString& title, const QString& text, bool asked)> notice;
};

class DayRecord : public TracedService {
 public:
  virtual void setRoot(const QString& root) { (void)root; note("day.setRoot"); }
  virtual void setCallbacks(DayRecordCallbacks callbacks) { (void)callbacks; }
  // The recent day lines, newest last.
  virtual const std::vector<DayLine>& recentLines() const { return none_; }
  virtual void tick(double now) { (void)now; }
  // Writes what waits (lines, the Markdown) before the process ends.
  virtual void finishWrites() { note("day.finishWrites"); }
  // True when the line was kept as a day line.
  virtual bool ingest(const QString& text, double at, const std::optional<QString>& who, bool layered) {
    (void)text, (void)at, (void)who, (void)layered;
    return true;
  }
  // Speaker names of recent room lines, by line time.
  virtual void applyRoomNames(const std::map<double, QString>& names) { (void)names; }
  // A dictation app holds the microphone: its lines until `until` are dictation.
  virtual void noteDictating(double until, double now) { (void)until, (void)now; }
  // Today's live feed, made empty when missing so a follower can open it
  // before the day's first line (the Always-On beat, every 30 seconds).
  virtual void ensureTodaysLiveFile() { note("day.ensureTodaysLiveFile"); }
  // "What did I just say?" and "What did I miss?"
  virtual void whatDidISay() { note("day.whatDidISay"); }
  virtual void whatDidIMiss() { note("day.whatDidIMiss"); }
  // Today's Remember notes, oldest first.
  virtual const std::vector<RememberNote>& todayNotes() const { return noNotes_; }
  // The last forgotten stretch and when it was forgotten.
  struct Forgot {
    double from = 0;
    double to = 0;
    double at = 0;
  };
  virtual std::optional<Forgot> lastForget() const { return std::nullopt; }
  // Off the record since then; nothing while on the record.
  virtual std::optional<double> offRecordSince() const { return std::nullopt; }
  virtual void goOffRecord(double at) { (void)at; note("day.goOffRecord"); }
  virtual void backOnRecord(double at) { (void)at; note("day.backOnRecord"); }
  // Reads the lines waiting for the Remember pass now, even on battery.
  virtual void extractNow() { note("day.extractNow"); }
  // Lines parked for the charger by the Remember pass.
  virtual int rememberWaiting() const { return 0; }
  // Forgets the span everywhere: words, notes, kept meetings and audio.
  virtual void forget(double from, double to) { (void)from, (void)to; note("day.forget"); }
  // Deletes the whole local record on `fileQueue`; done(clean) on the main
  // thread, clean false when some files wait for a later removal.
  virtual void deleteEverythingLocal(SerialQueue* fileQueue, std::function<void(bool clean)> done) {
    (void)fileQueue;
    note("day.deleteEverythingLocal");
    done(true);
  }
  // Imports the iPhone app's days; done(earliest time imported) on the main thread.
  virtual void importIPhoneDays(std::function<void(std::optional<double>)> done) {
    (void)done;
    note("day.importIPhoneDays");
  }

 private:
  std::vector<DayLine> none_;
  std::vector<RememberNote> noNotes_;
};
