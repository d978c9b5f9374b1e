#pragma once
#include <QString>
#include <optional>

// Waits and retry delays of the system-audio stream.
namespace CaptureRefusal {
// Delay before the n-th re-check of a refused start (n from 0): 5, 15, 60, then 300 s.
inline double retryDelay(int n) { return n <= 0 ? 5.0 : n == 1 ? 15.0 : n == 2 ? 60.0 : 300.0; }
// The server refused us the monitor (access denied).
inline bool isRefusal(const QString& error) {
  return error.contains(QLatin1String("Access denied"), Qt::CaseInsensitive);
}
// A stream error as the platform reports it: its domain and code.
struct StreamError {
  QString domain;
  long long code = 0;
};
// The stream lost its display: the recording goes on and the stream is retried.
// Our recorder says so in its reason; the error form is the platform's own.
inline bool isDisplayLoss(const std::optional<StreamError>& error, const QString& reason) {
  if (reason.startsWith(QLatin1String("no display available"))) return true;
  return error && error->domain == QLatin1String("com.apple.ScreenCaptureKit.SCStreamErrorDomain") &&
         error->code == -3815;
}
inline bool isDisplayLoss(const QString& reason) { return isDisplayLoss(std::nullopt, reason); }
// 2, 5, 15 s by attempt index 0, 1, 2; 30 s for any other (a negative one too).
inline double displayRetryDelay(int n) { return n == 0 ? 2.0 : n == 1 ? 5.0 : n == 2 ? 15.0 : 30.0; }
}  // namespace CaptureRefusal

