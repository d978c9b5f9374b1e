/*
 * Implements the two watch decisions as pure functions of state the caller reads each tick, plus a
 * selftest that runs named scenarios through them and reports each outcome to a callback. heal
 * walks a fixed ladder: not blocked, not yet settled, the in-process reading, the fresh-process
 * reading, and finally relaunch spacing and whether the person was already told. stalled returns
 * elapsed seconds only when nothing explains an idle recorder.
 */
#include "capture/CaptureWatch.h"

namespace CaptureWatch {
Heal heal(bool blocked, bool settled, std::optional<bool> inProcess, std::optional<bool> fresh,
          std::optional<double> lastRelaunch, double now, bool told) {
  if (!blocked) return Heal::nothing;
  if (!settled) return Heal::wait;
  // Only an explicit true counts here; an unread in-process answer falls through exactly like a
  // false one.
  if (inProcess == true) return Heal::addSystemAudio;
  // When there is no fresh-process reading yet, one is requested before anything else is decided.
  if (!fresh) return Heal::askFreshProcess;
  // Telling the person happens once: after `told` is set, the same outcome becomes nothing.
  const Heal say = told ? Heal::nothing : Heal::tellPerson;
  if (!*fresh) return say;
  // A fresh yes relaunches when there was no earlier relaunch, or when the last one is at least
  // relaunchEvery (1800 s) old. Example: a relaunch 600 s ago falls through to telling the person.
  if (!lastRelaunch || now - *lastRelaunch >= relaunchEvery) return Heal::relaunch;
  return say;
}

std::optional<double> stalled(bool alwaysOn, bool paused, bool lockPause, bool measurePause, bool recording,
                              std::optional<double> since, double now) {
  // Any pause, an active recording, Always On being off, or a missing start time rules out a
  // stall. The caller compares the returned seconds with stallSeconds.
  if (!alwaysOn || paused || lockPause || measurePause || recording || !since) return std::nullopt;
  return now - *since;
}

void selftest(const std::function<void(bool ok, const QString& message)>& check) {
  // A fixed clock, so each case's times are exact offsets from it.
  const double now = 1'700'000'000;
  check(heal(true, false, std::nullopt, std::nullopt, std::nullopt, now, false) == Heal::wait,
        QStringLiteral("capture watch: system audio waits while the Mac settles after sign-in (no Screen Recording "
                       "question yet)"));
  check(heal(true, true, true, std::nullopt, std::nullopt, now, false) == Heal::addSystemAudio,
        QStringLiteral("capture watch: a settled Mac that reads yes adds system audio to the running recording"));
  check(heal(true, true, false, std::nullopt, std::nullopt, now, false) == Heal::askFreshProcess,
        QStringLiteral("capture watch: this copy reads no, so a fresh process is asked (Nov 17: the stuck copy's no "
                       "was stale)"));
  check(heal(true, true, false, true, std::nullopt, now, false) == Heal::relaunch,
        QStringLiteral("capture watch: a fresh yes over a stale no relaunches the app (what fixed Nov 18 at 10:10am)"));
  check(heal(true, true, false, true, now - 600, now, false) == Heal::tellPerson,
        QStringLiteral("decoy: a second relaunch inside 30 minutes is refused; the person is told instead (no "
                       "relaunch loop)"));
  check(heal(true, true, false, false, std::nullopt, now, false) == Heal::tellPerson,
        QStringLiteral("capture watch: Screen Recording truly off is said once"));
  check(heal(true, true, false, false, std::nullopt, now, true) == Heal::nothing,
        QStringLiteral("decoy: said once means never said again in the episode"));
  check(heal(false, true, true, true, std::nullopt, now, false) == Heal::nothing,
        QStringLiteral("decoy: a session with system audio needs nothing"));
  // 300 s since the start gives 300, which is at least stallSeconds (120).
  const std::optional<double> five = stalled(true, false, false, false, false, now - 300, now);
  check(five && *five >= stallSeconds, QStringLiteral("capture watch: Always On not recording for 5 minutes is a stall"));
  // Each term flips exactly one input away from the stalled case, so a rule that ignored that
  // input would fail here.
  const bool never = !stalled(true, true, false, false, false, now - 300, now) &&
                     !stalled(true, false, true, false, false, now - 300, now) &&
                     !stalled(true, false, false, true, false, now - 300, now) &&
                     !stalled(false, false, false, false, false, now - 300, now) &&
                     !stalled(true, false, false, false, true, now - 300, now);
  check(never, QStringLiteral("decoy: Vadiz Mode, a lock pause, a measurement pause, Always On off, or recording is "
                              "never a stall"));
  // An inert rule that always relaunches would fail the settle case above;
  // this control shows the rule is not inert the other way.
  check(heal(true, false, false, true, std::nullopt, now, false) != Heal::relaunch,
        QStringLiteral("capture watch: inert control (an always-relaunch rule would fail the settle case)"));
}
}  // namespace CaptureWatch
