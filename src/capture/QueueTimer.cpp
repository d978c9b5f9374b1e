#include "capture/QueueTimer.h"

#include <chrono>

QueueTimer::QueueTimer(SerialQueue& queue, Interval interval, std::function<void()> first,
                       std::function<void()> tick) {
  auto state = state_;
  queue.async([state, first = std::move(first)] {
    if (!state->cancelled && first) first();
  });
  thread_ = std::thread([state, &queue, interval, tick = std::move(tick)] {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(state->lock);
    for (;;) {
      const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(interval->load()));
      next += step;
      if (state->wake.wait_until(guard, next, [&] { return state->cancelled.load(); })) return;
      const auto now = std::chrono::steady_clock::now();
      if (now - next > step * 20) next = now;  // after a long stall, do not race to catch up
      if (state->pending.exchange(true)) continue;
      queue.async([state, tick] {
        state->pending = false;
        if (!state->cancelled) tick();
      });
    }
  });
}

QueueTimer::~QueueTimer() { cancel(); }

void QueueTimer::cancel() {
  {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->cancelled = true;
  }
  state_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}
