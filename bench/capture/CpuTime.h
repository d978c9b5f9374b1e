#pragma once
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <vector>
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

// Runs the event loop until the process has gone (an encoder finishing its file).
inline void runEventsUntilGone(long long pid) {
  while (::kill(static_cast<pid_t>(pid), 0) == 0) runEventsFor(0.05);
}

// A tone at 0.3 of full scale, interleaved over the channels, at 48 kHz.
inline std::vector<float> benchTone(double seconds, int channels, double hz) {
  std::vector<float> v(static_cast<std::size_t>(seconds * 48000) * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i / static_cast<std::size_t>(channels)) / 48000));
  return v;
}
