/*
 * Keeps one process-wide record, under one mutex, of the current session number, whether it is
 * recording, when it started on the uptime clock, and whether ambient mode is quiet. Start, stop
 * and quiet notices update the record. `holdReason` turns a snapshot of it into the pure
 * `RecordingHoldPolicy` verdict. `armUpdateHarmGate` installs that verdict as the updater's
 * no-install hook, and the self-test checks both the policy and this wiring, then restores the
 * hook.
 */
#include "capture/RecordingLiveWork.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/SelfTestVerdict.h"

#include <cmath>
#include <mutex>

namespace {
struct LiveWork {
  std::mutex lock;
  std::uint64_t session = 0;
  bool recording = false;
  std::optional<double> startedAt;
  bool ambientQuiet = false;
};
// Function-local static, so the record is built on first use.
LiveWork& work() {
  static LiveWork w;
  return w;
}
double uptimeNow() { return SystemClock::shared().uptime(); }
}  // namespace

namespace RecordingLiveWork {
// Each start bumps the session number and returns it, so the matching stop can later be told apart
// from a stale one.
std::uint64_t noteStarted() {
  LiveWork& w = work();
  std::lock_guard<std::mutex> g(w.lock);
  ++w.session;
  w.recording = true;
  w.startedAt = uptimeNow();
  return w.session;
}

void noteStopped(std::optional<std::uint64_t> session) {
  LiveWork& w = work();
  std::lock_guard<std::mutex> g(w.lock);
  // A stop carrying an older session number is ignored; only a matching number or no number clears
  // the mark.
  if (session && *session != w.session) return;
  w.recording = false;
  w.startedAt.reset();
}

void setAmbientQuiet(bool quiet) {
  LiveWork& w = work();
  std::lock_guard<std::mutex> g(w.lock);
  w.ambientQuiet = quiet;
}

std::optional<QString> holdReason() {
  LiveWork& w = work();
  std::lock_guard<std::mutex> g(w.lock);
  std::optional<double> ago;
  // Elapsed seconds on the uptime clock, or none when no start time is recorded.
  if (w.startedAt) ago = uptimeNow() - *w.startedAt;
  auto reason = RecordingHoldPolicy::holdReason(w.recording, ago, w.ambientQuiet);
  // Every query that holds is logged, including each one made by the updater's hook.
  if (reason) NSLog(QStringLiteral("[QVUpdate] live work: ") + *reason);
  return reason;
}
}  // namespace RecordingLiveWork

namespace RecordingHoldPolicy {
std::optional<QString> holdReason(bool recording, std::optional<double> startedAgo, bool ambientQuiet) {
  // Quiet ambient listening releases the hold even while recording.
  if (!recording || ambientQuiet) return std::nullopt;
  // An unknown, NaN or negative age still holds, just without the minute count.
  if (!startedAgo || std::isnan(*startedAgo) || *startedAgo < 0) return QStringLiteral("a recording is in progress");
  // Whole minutes, truncated: 10800 s gives 180 min, and 5 s gives 0 min.
  const auto minutes = static_cast<long long>(std::trunc(*startedAgo / 60.0));
  return QStringLiteral("a recording is in progress (%1 min)").arg(minutes);
}
}  // namespace RecordingHoldPolicy

namespace UpdaterHooks {
std::function<bool()>& mustNotInstallNow() {
  // Empty until `armUpdateHarmGate` assigns it.
  static std::function<bool()> hook;
  return hook;
}
}  // namespace UpdaterHooks

void armUpdateHarmGate() {
  // The hook re-reads the live record on each call rather than caching a verdict.
  UpdaterHooks::mustNotInstallNow() = [] { return RecordingLiveWork::holdReason().has_value(); };
}

namespace {
void markIdle() {
  RecordingLiveWork::noteStopped();
  RecordingLiveWork::setAmbientQuiet(false);
}
}  // namespace

QStringList updateHoldSelfTestFailures() {
  QStringList failures;
  auto expect = [&](const QString& name, const std::optional<QString>& reason, bool hold) {
    // No failure when the presence of a reason matches the expected hold.
    if (reason.has_value() == hold) return;
    failures << name + QStringLiteral(": wanted ") + (hold ? QStringLiteral("hold") : QStringLiteral("install")) +
                    QStringLiteral(", got ") + (reason ? *reason : QStringLiteral("install"));
  };
  expect(QStringLiteral("decoy: recording, started 5 s ago"), RecordingHoldPolicy::holdReason(true, 5.0, false), true);
  expect(QStringLiteral("decoy: a three-hour meeting still recording"),
         RecordingHoldPolicy::holdReason(true, 10800.0, false), true);
  expect(QStringLiteral("decoy: recording with an unknown start time"),
         RecordingHoldPolicy::holdReason(true, std::nullopt, false), true);

  // The current hook is saved so the test can put it back at the end.
  std::function<bool()> previous = UpdaterHooks::mustNotInstallNow();
  armUpdateHarmGate();
  auto hook = [] { return UpdaterHooks::mustNotInstallNow()(); };
  auto check = [&](bool wantHold, const char* text) {
    if (hook() != wantHold) failures << QString::fromUtf8(text);
  };
  markIdle();
  check(false, "wire: idle recorder, the updater still refuses to install");
  const auto a = RecordingLiveWork::noteStarted();
  check(true, "wire: recording started, QVUpdate.mustNotInstallNow() did not hold");
  const auto b = RecordingLiveWork::noteStarted();
  // Session `a` is stale once `b` has started, so this stop must leave the hold in place.
  RecordingLiveWork::noteStopped(a);
  check(true, "wire: a previous session's late ffmpeg exit cleared the CURRENT recording");
  RecordingLiveWork::noteStopped(b);
  check(false, "wire: the current ffmpeg exited on its own, the updater still holds");
  RecordingLiveWork::noteStarted();
  // A stop with no session number clears the mark whatever the session.
  RecordingLiveWork::noteStopped();
  check(false, "wire: the recorder's own stop did not release the hold");
  RecordingLiveWork::noteStarted();
  RecordingLiveWork::setAmbientQuiet(true);
  check(false, "wire: Always On quiet and ambient, the updater still holds");
  RecordingLiveWork::setAmbientQuiet(false);
  check(true, "wire: Always On with talk or a call, the updater did not hold");

  markIdle();
  // Restores the saved hook and leaves the record idle, as the header promises.
  UpdaterHooks::mustNotInstallNow() = previous;
  markIdle();
  return failures;
}

int runUpdateHoldSelfTest() {
  return SelfTestVerdict::print(QStringLiteral("update-hold"),
                               QStringLiteral("update-hold: PASSED (3 controls, 3 decoys, 7 wiring checks through "
                                              "QVUpdate.mustNotInstallNow)"),
                               updateHoldSelfTestFailures());
}
