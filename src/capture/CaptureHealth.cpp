/*
 * Implements the health-check rules as pure functions of times and a retry count. text names each
 * problem and recovery, and verdict picks at most one problem. recovery and cooldown then decide
 * what to restart and how long to wait.
 */
#include "capture/CaptureHealth.h"

#include <algorithm>
#include <array>

namespace CaptureHealth {
QString text(Problem p) {
  switch (p) {
    case Problem::streamStopped: return QStringLiteral("audio stopped");
    case Problem::micStopped: return QStringLiteral("mic stopped");
    case Problem::micZeros: return QStringLiteral("mic sent only silence");
  }
  // Reached only for a value outside the enumerators; the empty result matches no name in
  // problemNamed.
  return {};
}

QString text(Recovery r) {
  switch (r) {
    case Recovery::mic: return QStringLiteral("the mic");
    case Recovery::systemAudio: return QStringLiteral("system audio");
    case Recovery::full: return QStringLiteral("the recorder");
  }
  return {};
}

std::optional<Problem> problemNamed(const QString& raw) {
  // Reverses text(Problem) by an exact, case-sensitive comparison.
  for (Problem p : {Problem::streamStopped, Problem::micStopped, Problem::micZeros})
    if (text(p) == raw) return p;
  return std::nullopt;
}

std::optional<Problem> verdict(double now, double started, double lastBuffer, bool micOn, double lastMicBuffer,
                               double lastMicSound) {
  // The checks run in priority order: a stopped stream hides any mic problem, and the mic is
  // judged only while it is on. Example: with now 100 and started 30, the gap is 70, which exceeds
  // 60, so settling is over.
  if (now - started <= settleSeconds) return std::nullopt;
  if (now - lastBuffer > stoppedAfter) return Problem::streamStopped;
  if (!micOn) return std::nullopt;
  if (now - lastMicBuffer > stoppedAfter) return Problem::micStopped;
  if (now - lastMicSound > silentAfter) return Problem::micZeros;
  return std::nullopt;
}

Recovery recovery(Problem p, int retry) {
  if (retry != 0) return Recovery::full;
  return p == Problem::streamStopped ? Recovery::systemAudio : Recovery::mic;
}

double cooldown(Problem p, std::optional<int> retry) {
  if (p == Problem::micZeros) return silentCooldown;
  if (!retry) return 300;
  static constexpr std::array<double, 3> ladder{60, 120, 300};
  // Retry 1 gives index 0 (60 s) and retry 2 gives 120 s. Retry 3 or more gives 300 s, and retry 0
  // or below clamps to 60 s.
  return ladder[static_cast<std::size_t>(std::clamp(*retry - 1, 0, 2))];
}
}  // namespace CaptureHealth
