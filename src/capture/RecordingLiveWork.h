#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

// Whether a recording session is live, so the self-updater can hold an
// install that would relaunch the application mid-call. One process-wide
// record under one lock; session numbers keep a late encoder exit from
// clearing a newer session's mark.
namespace RecordingLiveWork {
std::uint64_t noteStarted();
// None clears whatever the session (the recorder's own stop).
void noteStopped(std::optional<std::uint64_t> session = std::nullopt);
void setAmbientQuiet(bool quiet);
// The reason to hold an install now, or none; logs the reason.
std::optional<QString> holdReason();
}  // namespace RecordingLiveWork

namespace RecordingHoldPolicy {
std::optional<QString> holdReason(bool recording, std::optional<double> startedAgo, bool ambientQuiet);
}

// The updater's hook that forbids an install now. The updater reads this
// slot when it is about to install; capture arms it at launch.
namespace UpdaterHooks {
std::function<bool()>& mustNotInstallNow();
}

void armUpdateHarmGate();

// The built-in check of the hold rule and its wiring into the updater's
// hook. Leaves the live-work state idle and the previous hook in place.
QStringList updateHoldSelfTestFailures();
// The "--selftest-update-hold" option: prints the verdict, answers the exit code.
int runUpdateHoldSelfTest();
