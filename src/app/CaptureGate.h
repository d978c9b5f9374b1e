#pragma once
#include <QString>

// The gate of picture runs: a door that pictures a window may run only
// where nothing reaches a screen, so an automated run never shows windows
// in front of a person.
namespace CaptureGate {
inline constexpr int refusalExit = 9;
struct Answer {
  bool ok = false;
  QString why;  // empty when ok
};
// platformName: the windowing platform the run renders on.
Answer check(const QString& platformName);
// The running application's platform.
Answer check();
}  // namespace CaptureGate
