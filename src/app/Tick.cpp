#include "app/AppDelegate.h"
#include "capture/AudioScene.h"
#include "core/DayNames.h"
#include "core/Log.h"

#include <QStringList>
#include <cmath>

// The one-second tick and the Always-On beat. Periodic work is paced by the
// counters (incremented first, reset at their period); everything heavy is
// rate-limited by them or handed to another queue.

namespace {
// Bumps a counter; true (and reset to 0) when it reached its period.
bool due(qint64& counter, qint64 period) {
  if (++counter < period) return false;
  counter = 0;
  return true;
}

double lastWordsOf(const std::vector<DayLine>& lines) { return lines.empty() ? 0 : lines.back().t; }
}  // namespace

void AppDelegate::everySecond() {
  tick();
  publishUpdaterSnapshot();
  const bool recordingHere = recording() && s_.capture->sessionDir() == settings.outputDir;
  s_.calls->reconcileSnapshots(recordingHere, settings.shareSnapshots, settings.outputDir, now());
  if (s_.console->consoleOnScreen()) s_.console->setConsoleTick(now());
  wakeLevelPump();
}

void AppDelegate::tick() {
  if (d_.refreshFromDisk()) settingsChangedOnDisk();
  s_.segments->watchSegmentZones();
  if (!lightWatched) {
    lightWatched = true;
    std::weak_ptr<bool> alive = alive_;
    s_.capture->startLightRecorder([this, alive](bool active) {
      if (!alive.lock()) return;
      if (!active) {
        s_.graph->keepConversationsCurrent(false);
        s_.graph->keepDocsCurrent();
      }
    });
  }

  // Ambient quiet: Always On, no call, no words for two minutes.
  const double lastWords = lastWordsOf(s_.day->recentLines());
  s_.capture->setAmbientQuiet(settings.alwaysOn && !call.callOn && now() - lastWords > 120);

  // Lock pause and lock hold.
  if (lock.lockedPause && !AudioScene::lockPauses(pauseWhenLocked(), settings.alwaysOn)) {
    lock.lockedPause = false;
    lock.lockHold.reset();
  }
  if (lock.lockedPause && !call.callOn && lock.lockHold && lock.lockHold->holding() &&
      lock.lockHold->silent(lastWords, now())) {
    const double t = now();
    lock.lockHold->stopped = t;
    NSLog("Quillon: lock hold ended after 2 minutes of silence (%d min)",
          static_cast<long long>((t - lock.lockHold->started) / 60));
    pushMenuState();
  }

  // Recorder control.
  if (!settings.capturesPaused) {
    if (settings.alwaysOn) {
      const bool holding = lock.lockHold && lock.lockHold->holding();
      const double t = now();
      if (AudioScene::pauseForLock(lock.lockedPause, call.callOn, holding)) {
        if (recording()) s_.capture->stop();
      } else if (lock.measurePauseUntil && t < *lock.measurePauseUntil) {
        // a measurement pause keeps the recorder stopped
      } else if (lock.deletesUnderway > 0) {
        // so does delete everything, until its files are gone
      } else {
        lock.measurePauseUntil.reset();
        if (recording()) {
          checkCaptureHealth();
          healSystemAudio();
        } else if (restartGuard.allowed(t)) {
          restartGuard.record(t);
          // A start refused outright (a folder that takes no files) says so
          // itself, once: its quiet retries do not repeat the hold line.
          if (s_.capture->start(settings.micEnabled, settings.outputDir, settings.bitrate, 15))
            lock.restartHeldNoted = false;
          call.autoSession = false;
        } else if (!lock.restartHeldNoted) {
          lock.restartHeldNoted = true;
          NSLog("Quillon: the recorder ended three times in five minutes; each next start waits %d s so it never "
                "becomes a new file every few seconds",
                static_cast<long long>(RestartGuard::spacing));
        }
      }
    } else if (settings.autofollow) {
      const double t = now();
      const bool inUse = s_.capture->micInUse();
      if (inUse) call.lastActiveMic = t;
      if (recording()) {
        if (call.autoSession && !inUse && t - call.lastActiveMic > 6) {
          s_.capture->stop();
          call.autoSession = false;
        }
      } else if (inUse && lock.deletesUnderway == 0 && s_.console->meetingSignal()) {
        if (s_.capture->start(false, settings.outputDir, settings.bitrate, static_cast<int>(settings.segmentMin)))
          call.autoSession = true;
      }
    }
  }

  watchStall();
  readMicTruth();
  s_.handoff->beat();
  roster_->beat();
  s_.day->tick(now());
  s_.capture->layeredTick(now());
  s_.capture->youHoldTick(now(), [this](double since, double until, bool withVolatile) {
    return s_.capture->layeredWrote(QStringLiteral("call"), since, until, withVolatile, now());
  });
  alwaysOnBeat();

  if (due(counters.purgeTick, 300)) {
    Keep* keep = s_.keep;
    std::weak_ptr<bool> alive = alive_;
    fileQ_.async([keep, alive] {
      if (alive.lock()) keep->purgeOldRecordings();
    });
  }
  if (due(counters.organizeTick, 90)) {
    if (settings.alwaysOn) s_.day->importIPhoneDays([](std::optional<double>) {});
    s_.engine->runOrganize();
    s_.graph->keepConversationsCurrent(false);
    s_.graph->keepDocsCurrent();
  }
  s_.console->refreshStatus();
  if (s_.console->windowVisible()) pushState(false, true);
}

void AppDelegate::alwaysOnBeat() {
  const double t = now();
  if (settings.alwaysOn) {
    if (!call.sceneBusy) {
      call.sceneBusy = true;
      std::weak_ptr<bool> alive = alive_;
      std::shared_ptr<Gate> gate = gate_;
      Capture* capture = s_.capture;
      // The audio-scene reading may be slow: it runs off the main thread.
      Dispatch::background([this, alive, gate, capture] {
        std::vector<AudioProcess> processes;
        {
          std::lock_guard<std::mutex> guard(gate->lock);
          if (!gate->open) return;
          processes = capture->processes();
        }
        Dispatch::toMain([this, alive, processes = std::move(processes)] {
          if (!alive.lock()) return;
          s_.calls->applyScene(processes);
          call.sceneBusy = false;
        });
      });
    }
  } else {
    const bool muted = s_.capture->muteSystem();
    s_.capture->setMuteSystem(false);
    if (muted) s_.capture->applySystemGate();
    call.callOn = false;
    call.callBundles.clear();
  }

  if (due(counters.cloudTick, 10) && settings.alwaysOn) s_.account->cloudSyncTick();
  if (due(counters.voiceTick, 300) && settings.alwaysOn && !s_.capture->lightRecorderActive())
    s_.graph->voiceBeat(settings.outputDir);
  if (counters.voiceTick % 5 == 0) callHealthTick();
  if (counters.voiceTick % 15 == 0 && settings.alwaysOn && recording()) {
    // Unattributed lines said 3 to 60 s ago; the recent lines end newest
    // last, so the scan stops at the first older line.
    const std::vector<DayLine>& recent = s_.day->recentLines();
    std::vector<DayLine> lines;
    for (auto it = recent.rbegin(); it != recent.rend() && t - it->t < 60; ++it)
      if (!it->who && t - it->t > 3) lines.push_back(*it);
    std::reverse(lines.begin(), lines.end());
    if (!lines.empty()) {
      std::weak_ptr<bool> alive = alive_;
      s_.graph->nameRoomNow(settings.outputDir, lines, [this, alive](std::map<double, QString> names) {
        if (!alive.lock()) return;  // the answer may come back after the delegate is gone
        s_.day->applyRoomNames(names);
        pushMenuState();
      });
    }
  }
  if (counters.voiceTick % 30 == 0) s_.calendars->refreshMeetingContext();
  // Each new day's empty live feed exists within half a minute of midnight.
  if (counters.voiceTick % 30 == 0 && settings.alwaysOn) s_.day->ensureTodaysLiveFile();
  if (due(counters.yesterdayTick, 60)) {
    s_.graph->maybeOfferYesterday();
    s_.calendars->scanCalendarMeetings();
    s_.calendars->offerCalendarOnce();
    if (!settings.calendarOn && !settings.maxPrivacy && s_.calendars->fullAccess() &&
        !d_.boolForKey(QStringLiteral("calendarUserOff")))
      s_.calendars->setCalendarOn(true);
  }
  if (!due(counters.calendarKeepTick, 20)) return;
  s_.keep->setQueueRoot(settings.outputDir);
  std::vector<KeepItem> refused;
  for (const KeepItem& item : call.unqueuedKeeps)
    if (!s_.keep->add(item, settings.outputDir)) refused.push_back(item);
  call.unqueuedKeeps = std::move(refused);
  s_.keep->liveKeepTick();
  s_.keep->queueTick();
}

void AppDelegate::callHealthTick() {
  step("beat.callHealth");
  Capture& c = *s_.capture;
  if (!call.callOn || !c.separateVoices() || !recording()) {
    if (!call.callOn) lock.micAwayNoted.reset();
    return;
  }
  const auto up = static_cast<long long>(uptime());
  const double t = now();
  auto avg = [](const std::vector<LevelSecond>& secs) {
    if (secs.empty()) return QStringLiteral("none");
    double sum = 0;
    for (const LevelSecond& s : secs) sum += s.db;
    return QString::asprintf("%.0f dB", sum / static_cast<double>(secs.size()));
  };
  const std::vector<LevelSecond> main = c.levelSeconds(QStringLiteral("main"), up - 31, up - 1);
  QStringList keys;
  for (const QString& k : c.levelKeys())
    if (k.startsWith(QLatin1String("mic-"))) keys << k;
  keys.sort();
  std::vector<std::pair<QString, std::vector<LevelSecond>>> extras;
  for (const QString& k : keys) extras.emplace_back(k, c.levelSeconds(k, up - 31, up - 1));

  if (t - lock.levelsLoggedAt >= 60) {
    lock.levelsLoggedAt = t;
    QString line = QStringLiteral("Quillon: every mic: levels on this call: ") + c.levelName(QStringLiteral("main")) +
                   QLatin1Char(' ') + avg(main);
    for (const auto& [key, secs] : extras) line += QStringLiteral(", ") + c.levelName(key) + QLatin1Char(' ') + avg(secs);
    line += QStringLiteral("; You wrote %1 word(s) in the last minute, the layered transcriber %2")
                .arg(c.layeredWordsOf(QStringLiteral("me"), t - 60, t))
                .arg(c.layeredWords(t - 60));
    NSLog(line);
  }
  if (!lock.micAwayNoted) {
    if (auto key = c.mainAway(main, extras, c.micAwayDb(), 10)) {
      const QString mainName = c.levelName(QStringLiteral("main"));
      const QString extraName = c.levelName(*key);
      lock.micAwayNoted = mainName;
      const QString note = mainName + QStringLiteral(" sounds out of range; using ") + extraName;
      lock.healthNote = note;
      lock.healthNoteAt = t;
      lock.captureNotice = note;
      NSLog("Quillon: capture health: %@ is %d dB or more under %@ while %@ hears speech; your voice is coming from %@",
            mainName, static_cast<long long>(c.micAwayDb()), extraName, extraName, extraName);
      s_.attention->notice(QStringLiteral("Using ") + extraName,
                           mainName + QStringLiteral(" sounds out of range, so your voice is coming from ") +
                               extraName + QStringLiteral(". Everything said is still being written down."),
                           true);
      pushMenuState();
      pushState(false, true);
    }
  }
  if (t - lock.youRestartAt > 120) {
    const auto blend = c.levelSeconds(QStringLiteral("blend"), up - 61, up - 1);
    const auto sys = c.levelSeconds(QStringLiteral("sys"), up - 61, up - 1);
    if (c.youStalled(blend, sys, c.layeredWordsOf(QStringLiteral("me"), t - 60, t), c.layeredWords(t - 60))) {
      lock.youRestartAt = t;
      NSLog("Quillon: capture health: the room spoke for 20 s of the last minute and the You transcriber wrote next to "
            "nothing; starting it again (the layered transcriber has the words)");
      c.restartYouTranscriber();
    }
  }
}
