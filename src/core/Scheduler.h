#pragma once
#include "core/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QObject;

// Delayed and repeating work on the main run loop. Launch steps, ticks and
// coalescing windows go through it, so tests drive them with FakeScheduler
// instead of waiting for real seconds.
class Scheduler {
 public:
  using TaskId = std::uint64_t;
  virtual ~Scheduler() = default;
  virtual TaskId after(double seconds, std::function<void()> fn) = 0;
  virtual TaskId every(double seconds, std::function<void()> fn) = 0;
  virtual void cancel(TaskId id) = 0;
  virtual const Clock& clock() const = 0;
};

// The real one: QTimers on the thread that owns the context (the main thread).
class MainScheduler final : public Scheduler {
 public:
  explicit MainScheduler(QObject* context = nullptr);
  ~MainScheduler() override;
  TaskId after(double seconds, std::function<void()> fn) override;
  TaskId every(double seconds, std::function<void()> fn) override;
  void cancel(TaskId id) override;
  const Clock& clock() const override { return SystemClock::shared(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs due tasks when the test advances time; tasks run in due order, and a
// task scheduled while advancing runs in the same advance when it falls due.
class FakeScheduler final : public Scheduler {
 public:
  explicit FakeScheduler(FakeClock& clock) : clock_(clock) {}
  TaskId after(double seconds, std::function<void()> fn) override { return add(seconds, 0, std::move(fn)); }
  TaskId every(double seconds, std::function<void()> fn) override { return add(seconds, seconds, std::move(fn)); }
  void cancel(TaskId id) override { tasks_.erase(id); }
  const Clock& clock() const override { return clock_; }

  void advance(double seconds) {
    const double end = clock_.uptime() + seconds;
    for (;;) {
      auto due = tasks_.end();
      for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
        if (it->second.at <= end && (due == tasks_.end() || it->second.at < due->second.at)) due = it;
      if (due == tasks_.end()) break;
      clock_.advance(due->second.at - clock_.uptime());
      Task task = due->second;
      if (task.period > 0) due->second.at += task.period;
      else tasks_.erase(due);
      task.fn();
    }
    clock_.advance(end - clock_.uptime());
  }
  std::size_t pending() const { return tasks_.size(); }

 private:
  struct Task {
    double at;
    double period;
    std::function<void()> fn;
  };
  TaskId add(double delay, double period, std::function<void()> fn) {
    const TaskId id = ++next_;
    tasks_[id] = Task{clock_.uptime() + (delay < 0 ? 0 : delay), period, std::move(fn)};
    return id;
  }
  FakeClock& clock_;
  std::map<TaskId, Task> tasks_;
  TaskId next_ = 0;
};
