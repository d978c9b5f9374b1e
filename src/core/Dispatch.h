#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

// Threads as the record uses them: the main run loop, named serial queues
// ("<bundle id>.<name>") and a pool for background work.
namespace Dispatch {
// Runs fn on the main thread's event loop (queued, never inline).
void toMain(std::function<void()> fn);
// Runs fn on the shared pool.
void background(std::function<void()> fn);
bool isMainThread();
}  // namespace Dispatch

// One worker thread running tasks in order. `sync` from the queue's own
// thread runs inline instead of deadlocking.
class SerialQueue {
 public:
  explicit SerialQueue(QString label);
  ~SerialQueue();  // finishes queued tasks, then joins
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> fn);
  void sync(const std::function<void()>& fn);
  bool isCurrent() const;
  const QString& label() const { return label_; }

  // Queues `tick` every `interval` seconds (read again for each wait) from
  // the queue's own thread, which needs no other thread to wake it. A tick
  // is skipped while the last one still waits in the queue. Until
  // cancelRepeat(id); a tick already queued still runs.
  int repeat(std::shared_ptr<std::atomic<double>> interval, std::function<void()> tick);
  void cancelRepeat(int id);

 private:
  struct Impl;
  QString label_;
  std::unique_ptr<Impl> impl_;
};
