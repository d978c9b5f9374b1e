/*
 * Decides each tick what to do about stalled capture, working from stamps in uptime seconds that
 * wallOf converts to wall-clock time. An open episode in lock.healthOpen is closed once its
 * problem's stamp moves past the restart that targeted it. Otherwise CaptureHealth::verdict names
 * a problem, lid and fresh-segment checks may excuse it, and lock.lastHealthRestart spaces
 * restarts by a cooldown. lidMoved shares lock.lidGapWrittenAt, so checkCaptureHealth writes no
 * lid gap row within 300 s of one written by lidMoved.
 */
#include "app/AppDelegate.h"
#include "core/DayNames.h"
#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

// The per-tick capture-health check: what stopped, the narrowest restart
// that can fix it, wider ones when it did not, spaced by cooldowns; one
// episode per failure in the capture-health log. A closed lid explains a
// silent built-in microphone instead of restarting it.

const QString AppDelegate::lidNote = MicTruth::lidNote;

namespace {
using CaptureHealth::Problem;

// Picks the stamp that shows whether a problem has cleared: buffer for the stream, micBuffer for a
// stopped mic, micSound for a mic sending zeros.
double stampOf(Problem p, const CaptureStamps& s) {
  switch (p) {
    case Problem::streamStopped: return s.buffer;
    case Problem::micStopped: return s.micBuffer;
    case Problem::micZeros: return s.micSound;
  }
  // Only reached for a value outside the three listed problems.
  return s.buffer;
}

// The newest segment file changed within the last 90 s: the encoder is
// still writing, whatever the stamps say.
bool segmentsFresh(const QString& folder, double wallNow) {
  const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.aac")}, QDir::Files);
  double newest = -1;
  // Modification times are taken in seconds; newest stays -1 when the folder has no .aac files,
  // which reads as not fresh.
  for (const QFileInfo& f : files) newest = std::max(newest, f.lastModified().toMSecsSinceEpoch() / 1000.0);
  return newest >= 0 && wallNow - newest < 90;
}
}  // namespace

void AppDelegate::checkCaptureHealth() {
  step("capture.checkHealth");
  Capture& c = *s_.capture;
  const double up = uptime();
  const double wall = now();
  const CaptureStamps st = c.healthStamps();
  // Example: with uptime 1000 and a stamp at 940, the stamp lies 60 s before the wall-clock now.
  auto wallOf = [&](double stamp) { return wall - (up - stamp); };
  const std::optional<bool> lid = c.lidClosed();

  // Clears the lid note once the lid is open or its state cannot be read.
  if (lock.healthNote == lidNote && lid != true) {
    lock.healthNote.clear();
    pushMenuState();
  }

  if (lock.healthOpen) {
    const HealthEpisode ep = *lock.healthOpen;
    const double stamp = stampOf(ep.why, st);
    // Recovered only when the stamp is newer than both the restart and the capture start; a stamp
    // from before the restart proves nothing.
    if (stamp > ep.restartUp && stamp > st.start) {
      const auto recovered = static_cast<qint64>(wallOf(stamp));
      // after is the seconds from the episode's first wall second to recovery; restarts counts
      // streak + 1 because streak starts at 0 for the first restart.
      writeHealth(QJsonObject{{QStringLiteral("episode"), ep.episode},
                              {QStringLiteral("recovered"), recovered},
                              {QStringLiteral("after"), recovered - ep.episode},
                              {QStringLiteral("restarts"), ep.streak + 1}});
      NSLog(QStringLiteral("Quillon: capture health: %1 recovered at %2 after %3 restart(s)")
                .arg(CaptureHealth::text(ep.why), DayNames::clock(wallOf(stamp)))
                .arg(ep.streak + 1));
      lock.healthOpen.reset();
    }
  }

  const std::optional<Problem> problem =
      CaptureHealth::verdict(up, st.start, st.buffer, c.micOn(), st.micBuffer, st.micSound);
  if (!problem) return;
  // The encoder is still writing, so a stale stream stamp is not acted on.
  if (*problem == Problem::streamStopped && segmentsFresh(settings.outputDir, wall)) return;

  if (*problem == Problem::micZeros && c.mainMicBuiltIn()) {
    if (lid == true) {
      // healthNoteAt is refreshed every tick the lid stays shut, but the log line and the menu
      // push happen only when the note first changes.
      lock.healthNoteAt = wall;
      if (lock.healthNote != lidNote) {
        lock.healthNote = lidNote;
        NSLog("Quillon: capture health: the lid is closed; the built-in mic stays off until it opens");
        pushMenuState();
      }
      return;
    }
    const CaptureHealth::LidStamps moves = c.lidMoves();
    if (CaptureHealth::lidExplains(st.micSound, moves.closedUp, moves.openedUp, up)) {
      // lidRowFor holds the silence stamp already handled, so each silence is considered once; a
      // row is then written only if 300 s have passed since the last lid gap row.
      if (lock.lidRowFor != st.micSound) {
        lock.lidRowFor = st.micSound;
        if (wall - lock.lidGapWrittenAt >= 300) {
          lock.lidGapWrittenAt = wall;
          const double from = wallOf(st.micSound);
          writeHealth(QJsonObject{{QStringLiteral("from"), static_cast<qint64>(from)},
                                  {QStringLiteral("to"), static_cast<qint64>(wallOf(moves.openedUp))},
                                  {QStringLiteral("why"), QStringLiteral("lid closed")},
                                  {QStringLiteral("gap"), true},
                                  {QStringLiteral("restarted"), false},
                                  {QStringLiteral("how"), QStringLiteral("none")},
                                  {QStringLiteral("device"), c.inputName()}});
          NSLog(QStringLiteral("Quillon: capture health: the lid was closed from %1; its rebuild reopens the mic")
                    .arg(DayNames::clock(from)));
        }
      }
      // A silence the lid explains never reaches the restart path, whether or not a row was
      // written.
      return;
    }
  }

  // Silence during a call is reported but not restarted, so the call's recording is left alone.
  const bool silentOnCall = *problem == Problem::micZeros && call.callOn;
  const bool sameOpen = lock.healthOpen && lock.healthOpen->why == *problem;
  // Example: a second restart for the same open problem has streak 0, so retry is 1; a different
  // or no open problem starts again at 0.
  const int retry = sameOpen ? lock.healthOpen->streak + 1 : 0;
  // With no open episode the cooldown gets no retry count; with an episode open for another
  // problem it gets 0.
  const double cooldown =
      CaptureHealth::cooldown(*problem, lock.healthOpen ? std::optional<int>(retry) : std::nullopt);
  // More than cooldown seconds of uptime must have passed since the last restart or note.
  if (!(up - lock.lastHealthRestart > cooldown)) return;

  // Set even for silence on a call, so those notes are spaced by the same cooldown.
  lock.lastHealthRestart = up;
  const double since = wallOf(stampOf(*problem, st));
  lock.healthNote = silentOnCall ? QStringLiteral("Check the mic: it sent only silence")
                                 : QStringLiteral("Restarted at %1 (%2)").arg(DayNames::clock(wall),
                                                                             CaptureHealth::text(*problem));
  lock.healthNoteAt = wall;
  const CaptureHealth::Recovery recovery = CaptureHealth::recovery(*problem, retry);
  QString line = QStringLiteral("Quillon: capture health: %1 since %2").arg(CaptureHealth::text(*problem),
                                                                           DayNames::clock(since));
  if (!silentOnCall) line += QStringLiteral("; restarting ") + CaptureHealth::text(recovery);
  NSLog(line);
  // An episode is named by the wall second its problem began; retries of the same problem keep the
  // first name.
  const qint64 episode = sameOpen ? lock.healthOpen->episode : static_cast<qint64>(since);
  QJsonObject row{{QStringLiteral("from"), static_cast<qint64>(since)},
                  {QStringLiteral("to"), static_cast<qint64>(wall)},
                  {QStringLiteral("why"), CaptureHealth::text(*problem)},
                  {QStringLiteral("restarted"), !silentOnCall},
                  {QStringLiteral("episode"), episode},
                  {QStringLiteral("retry"), retry},
                  {QStringLiteral("device"), c.inputName()},
                  {QStringLiteral("device_uid"), c.defaultInputUid()},
                  {QStringLiteral("how"), silentOnCall ? QStringLiteral("none") : CaptureHealth::text(recovery)}};
  // Silent-mic rows also carry whatever screen and lid state macStateForHealth can read.
  if (*problem == Problem::micZeros) {
    const QJsonObject mac = macStateForHealth();
    for (auto it = mac.begin(); it != mac.end(); ++it) row.insert(it.key(), it.value());
  }
  writeHealth(row);
  if (!silentOnCall) {
    switch (recovery) {
      case CaptureHealth::Recovery::mic: c.restartMic(up); break;
      case CaptureHealth::Recovery::systemAudio: c.restartSystemAudio(up); break;
      case CaptureHealth::Recovery::full: c.stop(); break;
    }
    // Only a real restart opens or advances the episode; restartUp is the uptime later compared in
    // the recovery check.
    lock.healthOpen = HealthEpisode{episode, *problem, up, retry};
  }
  pushMenuState();
}

void AppDelegate::lidMoved(bool closed) {
  const double wall = now();
  if (closed) {
    // The shut time is kept only for an Always On recorder on the built-in mic; any other close
    // clears it.
    lock.lidShutAt = settings.alwaysOn && s_.capture->mainMicBuiltIn() ? std::optional<double>(wall) : std::nullopt;
    return;
  }
  if (!lock.lidShutAt) return;
  // Taking the value clears it, so a second open without a close writes nothing.
  const double shut = *std::exchange(lock.lidShutAt, std::nullopt);
  // Always On must still be on when the lid opens, and the gap must exceed 30 s.
  if (!settings.alwaysOn || !(wall - shut > 30)) return;
  // checkCaptureHealth skips its own lid gap row within 300 s of this stamp.
  lock.lidGapWrittenAt = wall;
  writeHealth(QJsonObject{{QStringLiteral("from"), static_cast<qint64>(shut)},
                          {QStringLiteral("to"), static_cast<qint64>(wall)},
                          {QStringLiteral("why"), QStringLiteral("lid closed")},
                          {QStringLiteral("gap"), true},
                          {QStringLiteral("restarted"), false},
                          {QStringLiteral("how"), QStringLiteral("none")},
                          {QStringLiteral("device"), s_.capture->inputName()}});
}

// The display's sleep and the idle time are not read here (no portable
// reading without a desktop's own services); keys that cannot be read are
// left out.
QJsonObject AppDelegate::macStateForHealth() const {
  QJsonObject out;
  // screen_locked appears only when a watch is present; lid_closed only when the lid can be read.
  if (env_.watch) out.insert(QStringLiteral("screen_locked"), env_.watch->screenLocked());
  if (const std::optional<bool> lid = s_.capture->lidClosed()) out.insert(QStringLiteral("lid_closed"), *lid);
  return out;
}
