// Why the last keep failed, per thread: two keeps failing on different
// threads never read each other's reason.
#include "core/Log.h"
#include "dayrecord/DayMemory.h"

#include <map>
#include <thread>

namespace {
struct Reasons {
  std::mutex lock;
  std::map<std::thread::id, QString> byThread;
};

Reasons& keepWhy() {
  static Reasons* reasons = new Reasons();  // lives until the process ends
  return *reasons;
}
}  // namespace

void DayMemory::noteKeepFailure(const QString& why) {
  {
    Reasons& r = keepWhy();
    std::lock_guard<std::mutex> guard(r.lock);
    r.byThread[std::this_thread::get_id()] = why;
  }
  NSLog(QStringLiteral("Quillon: keep failed: ") + why);
}

std::optional<QString> DayMemory::takeKeepFailure() {
  Reasons& r = keepWhy();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.byThread.find(std::this_thread::get_id());
  if (it == r.byThread.end()) return std::nullopt;
  QString why = std::move(it->second);
  r.byThread.erase(it);
  return why;
}
