/*
 * Runs two watches on each tick. healSystemAudio drives CaptureWatch::heal, which can re-add
 * system audio, ask a fresh child process for its Screen Recording reading, relaunch, or tell the
 * person. It keeps its state between ticks in counters.healTick and the lock's healSaid, healFresh
 * and healAsking fields. watchStall tracks how long Always On has failed to record, reports it
 * once past CaptureWatch::stallSeconds, and writes a recovered row when that ends.
 */
#include "app/AppDelegate.h"
#include "app/Relaunch.h"
#include "capture/AudioScene.h"
#include "capture/CaptureWatch.h"
#include "core/ChildProcess.h"
#include "core/DayNames.h"
#include "core/Log.h"

#include <QCoreApplication>

// The capture watch on the tick: system audio held for want of a grant is
// healed (or the owner told), and an Always On recorder that has not run
// for two minutes is reported once.

void AppDelegate::healSystemAudio() {
  Capture& c = *s_.capture;
  // Once system audio is unblocked or turned off, the counter, the told flag and any fresh reading
  // are forgotten, so a later block starts over.
  if (!c.streamBlocked() || !settings.systemAudioEnabled) {
    counters.healTick = 0;
    lock.healSaid = false;
    lock.healFresh.reset();
    return;
  }
  // Runs on ticks 1, 31, 61 and so on: the first blocked tick, then every 30th.
  if (++counters.healTick % 30 != 1) return;
  // Capturing an output's monitor needs no sign-in settling here.
  const bool settled = true;
  // Because settled is always true, the in-process reading is always taken.
  const std::optional<bool> inProcess = settled ? std::optional<bool>(c.screenRecordingGranted()) : std::nullopt;
  // A stored value that is not a number counts as no earlier relaunch.
  const std::optional<QJsonValue> stored = d_.object(QStringLiteral("screenHealRelaunchAt"));
  const std::optional<double> lastRelaunch =
      stored && stored->isDouble() ? std::optional<double>(stored->toDouble()) : std::nullopt;
  const double t = now();
  switch (CaptureWatch::heal(true, settled, inProcess, lock.healFresh, lastRelaunch, t, lock.healSaid)) {
    case CaptureWatch::Heal::addSystemAudio:
      NSLog("Quillon: capture watch: Screen Recording reads yes now; adding system audio to the recording");
      // The block is cleared before the restart, and the fresh reading is dropped so a later block
      // asks again.
      c.clearStreamBlocked();
      c.restartSystemAudio(uptime());
      lock.healFresh.reset();
      break;
    case CaptureWatch::Heal::askFreshProcess: {
      // healAsking keeps at most one child check running.
      if (lock.healAsking) break;
      lock.healAsking = true;
      std::weak_ptr<bool> alive = alive_;
      const QString exe = env_.executable;
      Dispatch::background([this, alive, exe] {
        const std::optional<bool> reading = freshScreenRecordingReading(exe);
        Dispatch::toMain([this, alive, reading] {
          // alive_ is held only weakly, so a result arriving after the delegate is gone is
          // dropped.
          if (!alive.lock()) return;
          lock.healAsking = false;
          lock.healFresh = reading;
          // Zeroing the counter makes the very next tick count 1 and run heal again with the new
          // reading.
          counters.healTick = 0;
        });
      });
      break;
    }
    case CaptureWatch::Heal::relaunch:
      // Stored before relaunching; heal receives it as lastRelaunch on later ticks.
      d_.set(QStringLiteral("screenHealRelaunchAt"), t);
      NSLog("Quillon: capture watch: this copy reads Screen Recording as no and a fresh process reads yes; "
            "relaunching in the background");
      writeHealth(QJsonObject{{QStringLiteral("from"), t},
                              {QStringLiteral("to"), t},
                              {QStringLiteral("how"), QStringLiteral("the app")},
                              {QStringLiteral("restarted"), true},
                              {QStringLiteral("why"), QStringLiteral("Screen Recording read no in this copy and yes in "
                                                                     "a fresh one (a stale answer from sign-in); "
                                                                     "relaunched")}});
      relaunchInBackground();
      break;
    case CaptureWatch::Heal::tellPerson:
      // healSaid goes back into heal, and is cleared only when the block ends.
      lock.healSaid = true;
      NSLog("Quillon: capture watch: recording the microphone only; Screen Recording reads no");
      writeHealth(QJsonObject{{QStringLiteral("from"), t},
                              {QStringLiteral("to"), t},
                              {QStringLiteral("how"), QStringLiteral("none")},
                              {QStringLiteral("restarted"), false},
                              {QStringLiteral("why"), QStringLiteral("recording the microphone only: Screen Recording "
                                                                     "reads no, so the call's other side is not "
                                                                     "heard")}});
      s_.attention->notice(QStringLiteral("Recording your microphone only"),
                           QStringLiteral("Screen Recording reads off, so the other side of a call is not recorded. "
                                          "Allow Quillon to record the screen and system audio in the desktop's "
                                          "settings."),
                           false);
      break;
    case CaptureWatch::Heal::wait:
    case CaptureWatch::Heal::nothing:
      break;
  }
}

std::optional<bool> AppDelegate::freshScreenRecordingReading(const QString& executable) {
  // Starts the executable again with --screen-recording-preflight, allowing 5 s. Stdout is
  // searched for "granted" before "denied", so output holding both reads as true. No executable, a
  // start failure, a timeout or neither word gives no reading.
  if (executable.isEmpty()) return std::nullopt;
  ChildRequest request;
  request.program = executable;
  request.args = {QStringLiteral("--screen-recording-preflight")};
  request.timeLimit = 5;
  request.captureStderr = false;
  const ChildResult r = ChildProcess::run(request);
  if (!r.started || r.timedOut) return std::nullopt;
  const QString out = QString::fromUtf8(r.out);
  if (out.contains(QLatin1String("granted"))) return true;
  if (out.contains(QLatin1String("denied"))) return false;
  return std::nullopt;
}

void AppDelegate::relaunchInBackground() {
  // A script that cannot start still ends this copy, as asked.
  Relaunch::start(QCoreApplication::applicationPid(), env_.executable);
  // terminate is optional; without it the relaunch starts and this copy keeps running.
  if (env_.terminate) env_.terminate();
}

void AppDelegate::watchStall() {
  const double t = now();
  // A stall counts only while Always On is on, nothing is paused by the owner, a measurement or
  // the lock, and nothing records.
  const bool measurePause = lock.measurePauseUntil && t < *lock.measurePauseUntil;
  const bool lockPause = AudioScene::pauseForLock(lock.lockedPause, call.callOn, lock.lockHold && lock.lockHold->holding());
  const bool running = recording();
  if (settings.alwaysOn && !settings.capturesPaused && !measurePause && !lockPause && !running) {
    // The first stalled tick fixes the start; later ticks keep it.
    if (!lock.notRecordingSince) lock.notRecordingSince = t;
    // The pause flags are passed as false because they were checked above.
    const std::optional<double> stalled = CaptureWatch::stalled(settings.alwaysOn, settings.capturesPaused, false,
                                                                false, running, lock.notRecordingSince, t);
    // stallSaid limits the report to once per stall.
    if (stalled && *stalled >= CaptureWatch::stallSeconds && !lock.stallSaid) {
      lock.stallSaid = true;
      const double since = *lock.notRecordingSince;
      NSLog("Quillon: capture watch: Always On has not recorded for %d s; the recorder refuses to start",
            static_cast<long long>(*stalled));
      writeHealth(QJsonObject{{QStringLiteral("episode"), static_cast<qint64>(since)},
                              {QStringLiteral("from"), since},
                              {QStringLiteral("to"), t},
                              {QStringLiteral("how"), QStringLiteral("the watch")},
                              {QStringLiteral("restarted"), false},
                              {QStringLiteral("why"), QStringLiteral("Always On is on and nothing has recorded for %1 "
                                                                     "minutes")
                                                          .arg(static_cast<long long>(*stalled / 60))}});
      s_.attention->notice(QStringLiteral("Quillon is not recording"),
                           QStringLiteral("Always On is on, but nothing has been recorded since %1. Quit and reopen "
                                          "Quillon to start it again.")
                               .arg(DayNames::clock(since)),
                           false);
    }
    return;
  }
  // Any end of the stall condition, including a pause, closes a reported stall with a recovered
  // row; an unreported stall is simply forgotten.
  if (lock.notRecordingSince && lock.stallSaid) {
    const auto episode = static_cast<qint64>(*lock.notRecordingSince);
    writeHealth(QJsonObject{{QStringLiteral("episode"), episode},
                            {QStringLiteral("recovered"), static_cast<qint64>(t)},
                            {QStringLiteral("after"), static_cast<qint64>(t) - episode},
                            {QStringLiteral("restarts"), 0}});
  }
  lock.notRecordingSince.reset();
  lock.stallSaid = false;
}
