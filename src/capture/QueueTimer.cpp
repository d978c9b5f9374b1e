/*
 * Runs `first` once and then `tick` repeatedly on the given queue, each guarded by a shared
 * cancelled flag, so a task still queued after cancel() returns without running.
 */
#include "capture/QueueTimer.h"

QueueTimer::QueueTimer(SerialQueue& queue, Interval interval, std::function<void()> first, std::function<void()> tick)
    : queue_(queue) {
  auto cancelled = cancelled_;
  queue.async([cancelled, first = std::move(first)] {
    if (!*cancelled && first) first();
  });
  repeat_ = queue.repeat(std::move(interval), [cancelled, tick = std::move(tick)] {
    if (!*cancelled) tick();
  });
}

QueueTimer::~QueueTimer() { cancel(); }

void QueueTimer::cancel() {
  // exchange lets cancel() act only once; the destructor's later call returns here.
  if (cancelled_->exchange(true)) return;
  queue_.cancelRepeat(repeat_);
}
