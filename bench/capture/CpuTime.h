#pragma once
#include <QEventLoop>
#include <QTimer>
#include <sys/resource.h>

// CPU seconds (user and system) of this process or of its waited-for children.
inline double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop (idle, not spinning) for a while.
inline void runEventsFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}
