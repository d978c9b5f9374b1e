#pragma once
#include "core/Dispatch.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A repeating timer whose handlers run on a serial queue: `first` once when
// it starts, then `tick` every interval. A tick is skipped while the last
// one still waits on the queue, so a held-up queue does not pile them up.
// The interval (seconds) may be changed from any thread; it applies from
// the next tick on.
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
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> pending{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};
