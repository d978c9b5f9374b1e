/*
 * Adapts the Keep service to a KeepQueue held by reference, which must outlive this object. Every
 * call is forwarded to the queue, except the confidential root, which goes to Confidential.
 */
#pragma once
#include "app/services/Keep.h"
#include "dayrecord/Confidential.h"
#include "keep/KeepQueue.h"

// Keep and scrub behind the shell's `Keep` service: the keep queue and the
// confidential spans' root. What is not built yet keeps the service's
// do-nothing defaults.
class QueueKeep final : public Keep {
 public:
  explicit QueueKeep(KeepQueue& queue) : queue_(queue) {}

  void setQueueRoot(const QString& root) override { queue_.root = root; }
  void setConfidentialRoot(const QString& root) override { Confidential::setRoot(root); }
  // The four feature callbacks replace the queue's only when set, so an empty one keeps what was
  // there. onKept and onKeptCall are always replaced, and an empty one clears them.
  void setQueueCallbacks(KeepQueueCallbacks c) override {
    if (c.callsEnabled) queue_.callsEnabled = std::move(c.callsEnabled);
    if (c.calendarEnabled) queue_.calendarEnabled = std::move(c.calendarEnabled);
    if (c.meetingTitle) queue_.meetingTitle = std::move(c.meetingTitle);
    if (c.meetingEvent) queue_.meetingEvent = std::move(c.meetingEvent);
    queue_.onKept = std::move(c.onKept);
    queue_.onKeptCall = std::move(c.onKeptCall);
  }
  bool add(const KeepItem& item, const QString& root) override { return queue_.add(item, root); }
  bool upsert(const KeepItem& item, const QString& root) override { return queue_.upsert(item, root); }
  std::optional<std::vector<KeepQueue::Span>> protectedSpans(const QString& root) override {
    return queue_.protectedSpans(root);
  }
  void keepPieces(KeepQueue::Request request, std::function<void(KeepQueue::Result)> done) override {
    queue_.keepPieces(std::move(request), std::move(done));
  }
  void queueTick() override {
    note("keep.queueTick");
    queue_.tick();
  }

 private:
  KeepQueue& queue_;
};
