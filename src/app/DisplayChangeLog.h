#pragma once
#include "core/Scheduler.h"
#include "platform/display/DisplaySource.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <set>

// Turns bursts of display reconfiguration events into one log line with the
// capture state at that moment. Main thread only, except the source's handler,
// which only posts to the main thread.
class DisplayChangeLog {
 public:
  DisplayChangeLog(DisplaySource& source, Scheduler& scheduler);

  // Replaces the describer; registers with the source only the first time.
  void install(std::function<QString()> describeCapture);
  void note(std::uint32_t display, std::uint32_t flags);
  void flush();

  static QString summary(long long count, std::uint32_t flags, long long displays, int online, const QString& capture);
  static QString names(std::uint32_t flags);

 private:
  DisplaySource& source_;
  Scheduler& scheduler_;
  std::function<QString()> describe_;
  bool installed_ = false;
  long long pendingCount_ = 0;
  std::uint32_t pendingFlags_ = 0;
  std::set<std::uint32_t> pendingDisplays_;
  bool flushScheduled_ = false;
};
