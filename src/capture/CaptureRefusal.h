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

