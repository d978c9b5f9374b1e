/*
 * Runs callbacks on the Qt event loop through QTimers parented to a context object. Each after or
 * every call takes the next id and records its timer in the map, so cancel and the destructor can
 * stop it and schedule its deletion; a one-shot timer drops itself from the map when it fires.
 */
#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <unordered_map>

struct MainScheduler::Impl {
  QPointer<QObject> context;
  std::unordered_map<TaskId, QPointer<QTimer>> timers;
  // Pre-incremented, so the first id is 1.
  TaskId next = 0;
};

MainScheduler::MainScheduler(QObject* context) : impl_(std::make_unique<Impl>()) {
  // A null context falls back to the application object.
  impl_->context = context ? context : QCoreApplication::instance();
}

MainScheduler::~MainScheduler() {
  // Stopped as well: a timeout already due would otherwise still run before
  // the deferred delete, into a scheduler that is gone.
  for (auto& [id, timer] : impl_->timers)
    if (timer) {
      timer->stop();
      timer->deleteLater();
    }
}

namespace {
// Seconds to milliseconds, rounded: 0.0015 gives 2; zero or negative gives 0.
int toMs(double seconds) { return seconds <= 0 ? 0 : static_cast<int>(std::lround(seconds * 1000.0)); }
}  // namespace

Scheduler::TaskId MainScheduler::after(double seconds, std::function<void()> fn) {
  const TaskId id = ++impl_->next;
  auto* timer = new QTimer(impl_->context);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  Impl* impl = impl_.get();
  QObject::connect(timer, &QTimer::timeout, timer, [impl, id, timer, fn = std::move(fn)] {
    // Erased before fn runs, so fn cancelling its own id finds nothing to stop.
    impl->timers.erase(id);
    timer->deleteLater();
    fn();
  });
  impl_->timers[id] = timer;
  timer->start(toMs(seconds));
  return id;
}

Scheduler::TaskId MainScheduler::every(double seconds, std::function<void()> fn) {
  const TaskId id = ++impl_->next;
  auto* timer = new QTimer(impl_->context);
  timer->setTimerType(Qt::PreciseTimer);
  // Repeating: the timer stays in the map until cancel or destruction.
  QObject::connect(timer, &QTimer::timeout, timer, std::move(fn));
  impl_->timers[id] = timer;
  timer->start(toMs(seconds));
  return id;
}

void MainScheduler::cancel(TaskId id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  if (it->second) {
    it->second->stop();
    it->second->deleteLater();
  }
  impl_->timers.erase(it);
}
