/*
 * Wraps the Qt main loop and the global thread pool for one-off hops. Each SerialQueue is one
 * std::thread draining a deque under a mutex. Repeating ticks live in a map keyed by id; each time
 * the worker looks for work it moves any due ticks into the deque, then sleeps until the earliest
 * due time.
 */
#include "core/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <pthread.h>
#include <thread>

namespace Dispatch {
void toMain(std::function<void()> fn) {
  QObject* app = QCoreApplication::instance();
  if (!app) return;  // no run loop: nothing would ever run it
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void background(std::function<void()> fn) { QThreadPool::globalInstance()->start(std::move(fn)); }

bool isMainThread() {
  QObject* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}
}  // namespace Dispatch

struct SerialQueue::Impl {
  using Time = std::chrono::steady_clock::time_point;
  struct Repeat {
    // Shared with the caller, so storing a new value changes the next step without registering the
    // tick again.
    std::shared_ptr<std::atomic<double>> interval;
    std::function<void()> tick;
    Time due;
    // Set while a tick waits in the deque and cleared by the wrapper just before the tick runs, so
    // a tick that is already running does not block the next one.
    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>>(false);
  };

  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::map<int, Repeat> repeats;
  int nextRepeat = 0;
  bool stopping = false;
  std::thread worker;
  std::thread::id workerId;

  static std::chrono::steady_clock::duration stepOf(const Repeat& r) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(r.interval->load(), 0.001)));
  }

  // Lock held: the ticks that are due join the queue's end, as if posted
  // then. A queue held up past a whole step does not race to catch up.
  void queueDueTicks(Time now) {
    for (auto& [id, r] : repeats) {
      if (now < r.due) continue;
      if (!r.pending->exchange(true))
        tasks.push_back([pending = r.pending, tick = r.tick] {
          pending->store(false);
          tick();
        });
      const auto step = stepOf(r);
      r.due += step;
      // Example: with a step of 1 s, due at 10 s and now at 13.5 s, due first becomes 11 s, which
      // is still past, so it resets to 14.5 s and only one tick was queued.
      if (r.due <= now) r.due = now + step;
    }
  }

  // Lock held: the next task, waiting for one or for the next tick; none
  // when the queue stops.
  std::function<void()> next(std::unique_lock<std::mutex>& guard) {
    for (;;) {
      queueDueTicks(std::chrono::steady_clock::now());
      if (!tasks.empty()) {
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        return task;
      }
      // Tasks are drained before stopping is honoured, so the destructor's join waits for
      // everything already posted.
      if (stopping) return {};
      if (repeats.empty()) {
        wake.wait(guard);
      } else {
        Time first = Time::max();
        for (const auto& [id, r] : repeats) first = std::min(first, r.due);
        // Waking at the earliest due time lets ticks fire without help from another thread; async
        // and repeat notify to cut the wait short.
        wake.wait_until(guard, first);
      }
    }
  }
};

SerialQueue::SerialQueue(QString label) : label_(std::move(label)), impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  const QByteArray name = label_.right(15).toUtf8();  // thread names hold 15 bytes
  impl->worker = std::thread([impl, name] {
    pthread_setname_np(pthread_self(), name.constData());
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> guard(impl->lock);
        task = impl->next(guard);
      }
      // An empty function from next is the stop signal.
      if (!task) return;
      task();
    }
  });
  // isCurrent compares the calling thread against this id.
  impl->workerId = impl->worker.get_id();
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->worker.joinable()) impl_->worker.join();
}

void SerialQueue::async(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->tasks.push_back(std::move(fn));
  }
  impl_->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
  if (isCurrent()) {
    fn();
    return;
  }
  std::mutex doneLock;
  std::condition_variable doneWake;
  bool done = false;
  // Capturing the locals by reference stays valid because this call blocks until done is set.
  async([&] {
    fn();
    std::lock_guard<std::mutex> guard(doneLock);
    done = true;
    doneWake.notify_one();
  });
  std::unique_lock<std::mutex> guard(doneLock);
  doneWake.wait(guard, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == impl_->workerId; }

int SerialQueue::repeat(std::shared_ptr<std::atomic<double>> interval, std::function<void()> tick) {
  int id = 0;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    id = ++impl_->nextRepeat;
    Impl::Repeat r{std::move(interval), std::move(tick), {}};
    r.due = std::chrono::steady_clock::now() + Impl::stepOf(r);
    impl_->repeats.emplace(id, std::move(r));
  }
  impl_->wake.notify_one();
  return id;
}

void SerialQueue::cancelRepeat(int id) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  // A wrapper already in the deque keeps its own copies of tick and pending, so erasing the entry
  // here does not affect it.
  impl_->repeats.erase(id);
}
