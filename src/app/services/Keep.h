#pragma once
#include "app/services/ServiceTrace.h"
#include "keep/KeepItem.h"
#include "keep/KeepQueue.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the shell asks of keep and scrub: the retention purge, the keep queue,
// keep-now and the diary run. The default keeps nothing and removes nothing.

struct KeepQueueCallbacks {
  std::function<bool()> callsEnabled;
  std::function<bool()> calendarEnabled;
  std::function<std::optional<QString>(double from, double to)> meetingTitle;
  std::function<std::optional<KeepQueue::Event>(double from, double to)> meetingEvent;
  std::function<void(const QString&)> onKept;
  std::function<void(const QString& title, double seconds, double end)> onKeptCall;
};

class Keep : public TracedService {
 public:
  // Runs on the file queue.
  virtual void purgeOldRecordings() { note("keep.purge"); }
  virtual void setQueueRoot(const QString& root) { (void)root; }
  virtual void setConfidentialRoot(const QString& root) { (void)root; }
  virtual void setQueueCallbacks(KeepQueueCallbacks callbacks) { (void)callbacks; }
  // False when the queue refused the item.
  virtual bool add(const KeepItem& item, const QString& root) { (void)item, (void)root; return true; }
  virtual bool upsert(const KeepItem& item, const QString& root) { (void)item, (void)root; return true; }
  // The spans whose audio must not be deleted yet; none pauses every cleanup.
  virtual std::optional<std::vector<KeepQueue::Span>> protectedSpans(const QString& root) {
    (void)root;
    return std::nullopt;
  }
  // Keeps one span now (one listed conversation, a console keep); done on
  // the main thread.
  virtual void keepPieces(KeepQueue::Request request, std::function<void(KeepQueue::Result)> done) {
    (void)request;
    if (done) done({KeepQueue::Outcome::failed, {}});
  }
  virtual void queueTick() { note("keep.queueTick"); }
  virtual void liveKeepTick() { note("keep.liveKeepTick"); }
  virtual void keepNow(const QString& source) { (void)source; }
  virtual void stopKeepNow(const QString& why) { (void)why; }
  virtual void runDiary() { note("keep.runDiary"); }
  // The start of the keep-now stretch in progress (seconds since 1970).
  virtual std::optional<double> keepingSince() const { return std::nullopt; }
  // Moves older segments into Saved/; done(ok) on the main thread.
  virtual void grandfatherRecordings(std::function<void(bool ok)> done) {
    note("keep.grandfatherRecordings");
    (void)done;
  }
};
