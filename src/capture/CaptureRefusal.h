#pragma once
#include <QString>

// Waits and retry delays of the system-audio stream.
namespace CaptureRefusal {
// Delay before the n-th re-check of a refused start (n from 0): 5, 15, 60, then 300 s.
inline double retryDelay(int n) { return n <= 0 ? 5.0 : n == 1 ? 15.0 : n == 2 ? 60.0 : 300.0; }
// The server refused us the monitor (access denied).
inline bool isRefusal(const QString& error) {
  return error.contains(QLatin1String("Access denied"), Qt::CaseInsensitive);
}
inline bool isDisplayLoss(const QString& reason) { return reason.startsWith(QLatin1String("no display available")); }
// 2, 5, 15 s by attempt index 0, 1, 2, then 30 s.
inline double displayRetryDelay(int n) { return n <= 0 ? 2.0 : n == 1 ? 5.0 : n == 2 ? 15.0 : 30.0; }
}  // namespace CaptureRefusal

// The silence clock's arithmetic: how many frames of silence are due now.
// After a stall of more than a second only a tenth of a second is written
// and the rest is skipped, so the encoder's time stays near the wall clock.
struct SilenceClock {
  double start = 0;
  long long written = 0;
  bool feeding = false;

  void begin(double uptime) {
    start = uptime;
    written = 0;
    feeding = true;
  }
  long long take(double uptime, int rate) {
    const auto due = static_cast<long long>((uptime - start) * rate);
    const long long missing = due - written;
    if (missing < 1) return 0;
    written = due;
    return missing > rate ? rate / 10 : missing;
  }
};
