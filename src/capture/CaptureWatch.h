#pragma once
#include <QString>
#include <functional>
#include <optional>

// Two failures no audio path can show: system audio that never started for
// want of a grant, and an Always On recorder that does not run at all. Pure
// decisions; the delegate applies them every tick.
namespace CaptureWatch {
enum class Heal { wait, addSystemAudio, askFreshProcess, relaunch, tellPerson, nothing };

constexpr double relaunchEvery = 1800;  // the shortest spacing of two background relaunches
constexpr double stallSeconds = 120;    // Always On this long without recording is a stall

Heal heal(bool blocked, bool settled, std::optional<bool> inProcess, std::optional<bool> fresh,
          std::optional<double> lastRelaunch, double now, bool told);
// Seconds without recording, or none when it cannot be a stall.
std::optional<double> stalled(bool alwaysOn, bool paused, bool lockPause, bool measurePause, bool recording,
                              std::optional<double> since, double now);

// The named cases, each reported through `check`.
void selftest(const std::function<void(bool ok, const QString& message)>& check);
}  // namespace CaptureWatch
