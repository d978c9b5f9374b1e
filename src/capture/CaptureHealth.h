#pragma once
#include <QString>
#include <optional>

// Rules of the capture health check: what failed, what to restart, how long
// to wait before acting again, and when a closed lid explains a silent
// microphone. Times are uptime seconds on one clock.
namespace CaptureHealth {
enum class Problem { streamStopped, micStopped, micZeros };
enum class Recovery { mic, systemAudio, full };

QString text(Problem p);   // "audio stopped", "mic stopped", "mic sent only silence"
QString text(Recovery r);  // "the mic", "system audio", "the recorder"
std::optional<Problem> problemNamed(const QString& raw);

constexpr double settleSeconds = 60;      // a new recorder is left alone this long
constexpr double stoppedAfter = 30;       // no buffer for this long is a stop
constexpr double silentAfter = 600;       // only zeros for this long is a silent mic
constexpr double silentCooldown = 1800;   // a silent mic is acted on at most this often
constexpr double lidCloseSlack = 10;      // the silence may begin this long before the lid closed
constexpr double lidReopenGrace = 120;    // the microphone's rebuild after opening takes up to this

std::optional<Problem> verdict(double now, double started, double lastBuffer, bool micOn, double lastMicBuffer,
                               double lastMicSound);
// Retry 0 restarts the narrow piece; any later retry the whole recorder.
Recovery recovery(Problem p, int retry);
// Without a retry (no episode open) 300 s; else 60, 120, then 300 s.
double cooldown(Problem p, std::optional<int> retry);

// The lid explains a silence that began as it closed (or just before) and
// before it opened again, for a short while after the opening.
inline bool lidExplains(double silenceSince, double lidClosed, double lidOpened, double now) {
  return silenceSince >= lidClosed - lidCloseSlack && silenceSince < lidOpened && now - lidOpened < lidReopenGrace;
}

// The last lid moves (uptime), written by the recorder's lid handler on the
// main thread; far in the past until the lid first moves.
struct LidStamps {
  double closedUp = -1e12;
  double openedUp = -1e12;
};
}  // namespace CaptureHealth
