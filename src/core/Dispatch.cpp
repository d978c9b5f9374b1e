#include "core/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <deque>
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
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::thread worker;
  std::thread::id workerId;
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
        impl->wake.wait(guard, [impl] { return impl->stopping || !impl->tasks.empty(); });
        if (impl->tasks.empty()) return;
        task = std::move(impl->tasks.front());
        impl->tasks.pop_front();
      }
      task();
    }
  });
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
