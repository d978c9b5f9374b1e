#pragma once
#include "core/Dispatch.h"

#include <atomic>
#include <functional>
#include <memory>

// A repeating timer whose handlers run on a serial queue: `first` once when
// it starts, then `tick` every interval. A tick is skipped while the last
// one still waits on the queue, so a held-up queue does not pile them up.
// The interval (seconds) may be changed from any thread; it applies from
// the next tick on. The queue's own thread keeps the time: no other thread
// wakes for it.
class QueueTimer {
 public:
  using Interval = std::shared_ptr<std::atomic<double>>;
  QueueTimer(SerialQueue& queue, Interval interval, std::function<void()> first, std::function<void()> tick);
  ~QueueTimer();
  QueueTimer(const QueueTimer&) = delete;
  QueueTimer& operator=(const QueueTimer&) = delete;
  // Stops the timer; a handler already queued finds it cancelled and does nothing.
  void cancel();

 private:
  SerialQueue& queue_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  int repeat_ = 0;
};
