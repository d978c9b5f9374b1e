/*
 * Connects the shared services to the application delegate. wireDayMemory points the day record,
 * account, keep queue and handoff at the output folder on every call, but registers callbacks only
 * on the first. Each callback holds a weak pointer to alive_ and does nothing once it has expired.
 * The lock, sleep and control handlers decide when capture stops, when a lock hold keeps it
 * running, and when a long sleep is written as a health gap.
 */
#include "app/AppDelegate.h"
#include "capture/AudioScene.h"
#include "core/Log.h"

#include <cmath>

// The day record's and the other shared services' callbacks, and the
// session's lock, sleep and control notices.

void AppDelegate::wireDayMemory() {
  s_.day->setRoot(settings.outputDir);
  s_.account->setCloudRoot(settings.outputDir);
  s_.keep->setQueueRoot(settings.outputDir);
  // Roots are refreshed on every call so a changed output folder takes effect, while the flag
  // keeps callbacks from being registered twice.
  if (dayMemoryWired) return;
  dayMemoryWired = true;
  std::weak_ptr<bool> alive = alive_;

  KeepQueueCallbacks keep;
  // maxPrivacy turns off automatic keeping of calls and calendar events, and also cloud memory,
  // whatever the other settings say.
  keep.callsEnabled = [this, alive] { return alive.lock() && settings.autoKeepCalls && !settings.maxPrivacy; };
  keep.calendarEnabled = [this, alive] { return alive.lock() && settings.autoKeepCalendar && !settings.maxPrivacy; };
  keep.meetingEvent = [this, alive](double from, double to) -> std::optional<KeepQueue::Event> {
    if (!alive.lock()) return std::nullopt;
    const std::optional<MeetingHit> hit = s_.calls->meetingEvent(from, to);
    if (!hit) return std::nullopt;
    return KeepQueue::Event{hit->title, hit->from, hit->to};
  };
  // Copies the meetingEvent lambda, so the title passes the same alive check and lookup.
  keep.meetingTitle = [meetingEvent = keep.meetingEvent](double from, double to) -> std::optional<QString> {
    const auto event = meetingEvent(from, to);
    return event ? std::optional<QString>(event->title) : std::nullopt;
  };
  keep.onKept = [this, alive](const QString& text) {
    if (!alive.lock()) return;
    NSLog(QStringLiteral("Quillon: kept ") + text);
    s_.keep->runDiary();
  };
  s_.keep->setQueueCallbacks(std::move(keep));
  s_.account->setCloudCallbacks([this, alive] { return alive.lock() && settings.cloudMemory && !settings.maxPrivacy; },
                                [this, alive](const QString&) {
                                  if (alive.lock()) pushMenuState();
                                });
  Account* account = s_.account;
  s_.handoff->setToken([account] { return account->token(); });
  s_.handoff->setRoot(settings.outputDir);
  handoff.handoffLocked = env_.watch && env_.watch->screenLocked();
  // Always On turns launch at login on when it is off, and never turns it off.
  if (settings.alwaysOn && !loginItemIsOn()) setLaunchAtLogin(true);
  s_.keep->setConfidentialRoot(settings.outputDir);
  s_.calls->resumeOpenCall();
  later(20.0, [this] { s_.calls->writeMeetingProbe(now()); });

  if (env_.watch) {
    env_.watch->onSleepChanged([this, alive](bool sleeping) {
      if (!alive.lock()) return;
      if (sleeping) willSleep();
      else didWake();
    });
    // The end of the session is an orderly quit, not a crash to report later.
    env_.watch->onShutdown([this, alive] {
      if (!alive.lock()) return;
      NSLog("Quillon: the system is shutting down; quitting");
      env_.terminate();
    });
  }

  DayRecordCallbacks day;
  day.onKeepNow = [this, alive](double, bool on) {
    if (!alive.lock()) return;
    if (on) s_.keep->keepNow(QStringLiteral("voice"));
    else s_.keep->stopKeepNow(QStringLiteral("you said stop"));
  };
  day.isRecording = [this, alive] { return alive.lock() && recording(); };
  day.stopRecorder = [this, alive] {
    if (alive.lock()) s_.capture->stop();
  };
  day.onForget = [this, alive](double, double) {
    if (!alive.lock()) return;
    caches.transcript.clear();
    caches.transcriptLive.clear();
  };
  day.onChange = [this, alive] {
    if (!alive.lock()) return;
    pushMenuState();
    if (s_.console->windowVisible()) pushState(false, true);
  };
  day.ownerSaid = [this, alive](double at, const QString& text) {
    if (!alive.lock()) return false;
    // Asks whether the microphone carried the seconds the phrase spans, derived from its text and
    // time.
    const auto [from, to] = phraseSeconds(text, at);
    return s_.capture->micCarried(from, to);
  };
  day.notice = [this, alive](const QString& title, const QString& text, bool asked) {
    if (alive.lock()) s_.attention->notice(title, text, asked);
  };
  s_.day->setCallbacks(std::move(day));

  if (env_.watch)
    env_.watch->onLockChanged([this, alive](bool locked) {
      if (!alive.lock()) return;
      if (locked) screenLocked();
      else screenUnlocked();
    });
  s_.capture->setOnLid([this, alive](bool closed) {
    if (alive.lock()) lidMoved(closed);
  });
  // A launch behind a locked screen starts paused.
  if (AudioScene::lockPauses(pauseWhenLocked(), settings.alwaysOn) && env_.watch && env_.watch->screenLocked())
    lock.lockedPause = true;
  if (env_.bus)
    env_.bus->onControl([this, alive](const QString& name, const QString& object) {
      if (alive.lock()) controlBroadcast(name, object);
    });
}

void AppDelegate::screenLocked() {
  handoff.handoffLocked = true;
  s_.handoff->beat();
  // When a lock does not pause, only the handoff flag and beat change, and capture goes on.
  if (!AudioScene::lockPauses(pauseWhenLocked(), settings.alwaysOn)) {
    NSLog("Quillon: screen locked, capture continues (pauseWhenLocked %@, recording %@)",
          pauseWhenLocked() ? "true" : "false", recording() ? "true" : "false");
    return;
  }
  // A repeated lock notice, or one after a launch behind a locked screen, does nothing more.
  if (lock.lockedPause) return;
  lock.lockedPause = true;
  const double t = now();
  lock.lockHold.reset();
  if (recording()) {
    const std::vector<DayLine>& recent = s_.day->recentLines();
    // The newest day line's time, or 0 with none, goes to LockRules::begin along with calendar
    // events within 60 s either side and the call state.
    const double lastWords = recent.empty() ? 0 : recent.back().t;
    std::vector<LockHold::Event> events;
    for (const CalendarEvent& e : s_.calendars->events(t - 60, t + 60))
      events.push_back({e.title, e.start, e.end, e.allDay});
    lock.lockHold = LockRules::begin(events, lastWords, t, call.callOn);
  }
  const bool holding = lock.lockHold && lock.lockHold->holding();
  if (holding) NSLog("Quillon: lock held open for a calendar event with people talking");
  // Capture stops only when pauseForLock agrees, given the call and the hold. A held lock keeps
  // recording, and its banner appears at unlock.
  if (recording() && AudioScene::pauseForLock(true, call.callOn, holding)) s_.capture->stop();
  s_.console->refreshStatus();
}

void AppDelegate::screenUnlocked() {
  std::weak_ptr<bool> alive = alive_;
  // The stream retry runs 0.5 s after the unlock.
  later(0.5, [this] { s_.capture->retryStreamIfWaiting(); });
  handoff.handoffLocked = false;
  lock.lockedPause = false;
  // exchange clears the hold before its banner is built, so a second unlock finds none.
  const std::optional<LockHold> hold = std::exchange(lock.lockHold, std::nullopt);
  if (!hold) return;
  if (const std::optional<QString> banner = hold->banner(now())) {
    NSLog(QStringLiteral("Quillon: lock hold banner: ") + *banner);
    s_.attention->notice(QStringLiteral("Recorded while locked"), *banner, true);
  }
}

void AppDelegate::willSleep() {
  lock.sleptAt = now();
  if (settings.alwaysOn) s_.handoff->goodbye(QStringLiteral("asleep"));
}

void AppDelegate::didWake() {
  if (!lock.sleptAt) return;
  // Only Always On sleeps longer than 60 s become a gap row. For example, sleeping at 1000 and
  // waking at 1061 writes from 1000 to 1061, cut to whole seconds.
  const double slept = *std::exchange(lock.sleptAt, std::nullopt);
  const double t = now();
  if (!settings.alwaysOn || !(t - slept > 60)) return;
  writeHealth(QJsonObject{{QStringLiteral("from"), static_cast<qint64>(slept)},
                          {QStringLiteral("to"), static_cast<qint64>(t)},
                          {QStringLiteral("why"), QStringLiteral("the Mac was asleep")},
                          {QStringLiteral("gap"), true},
                          {QStringLiteral("restarted"), false},
                          {QStringLiteral("how"), QStringLiteral("none")}});
}

void AppDelegate::controlBroadcast(const QString& name, const QString& object) {
  if (name == QLatin1String("lockDrill")) {
    NSLog(QStringLiteral("Quillon: lock drill: ") + object);
    if (object == QLatin1String("unlock")) {
      screenUnlocked();
      return;
    }
    screenLocked();
    // A drill unlocks itself unless the screen really is locked by then.
    later(300.0, [this] {
      if (!(env_.watch && env_.watch->screenLocked())) screenUnlocked();
    });
  } else if (name == QLatin1String("capturePause")) {
    if (!settings.alwaysOn) return;
    bool ok = false;
    // Unparsable or NaN input falls back to 60 s before the clamp to 10–120 s, so "5" becomes 10
    // and "500" becomes 120.
    double seconds = object.trimmed().toDouble(&ok);
    if (!ok || std::isnan(seconds)) seconds = 60;
    seconds = std::clamp(seconds, 10.0, 120.0);
    NSLog("Quillon: measurement pause for %d s", static_cast<long long>(seconds));
    // Only the deadline is set here, and capture is stopped if it is running.
    lock.measurePauseUntil = now() + seconds;
    if (recording()) s_.capture->stop();
    s_.console->refreshStatus();
  } else if (name == QLatin1String("captureRestart")) {
    if (!recording()) return;
    NSLog(QStringLiteral("Quillon: capture restart requested: ") + object);
    // The mic and system restarts pass the current uptime as the grace start, "full" stops
    // capture, and any other object is ignored.
    if (object == QLatin1String("mic")) s_.capture->restartMic(uptime());
    else if (object == QLatin1String("system")) s_.capture->restartSystemAudio(uptime());
    else if (object == QLatin1String("full")) s_.capture->stop();
  }
}
