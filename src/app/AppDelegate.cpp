#include "app/AppDelegate.h"

#include "app/KeychainStore.h"
#include "core/Bundle.h"
#include "core/DayNames.h"
#include "core/Files.h"
#include "dayrecord/HealthLog.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QStringList& AppDelegate::meetingApps() {
  static const QStringList apps{
      QStringLiteral("us.zoom.xos"),           QStringLiteral("com.microsoft.teams2"),
      QStringLiteral("com.microsoft.teams"),   QStringLiteral("com.cisco.webexmeetingsapp"),
      QStringLiteral("com.webex.meetingmanager"), QStringLiteral("com.tinyspeck.slackmacgap"),
      QStringLiteral("com.hnc.Discord"),       QStringLiteral("com.apple.FaceTime"),
      QStringLiteral("com.electron.gotomeeting"), QStringLiteral("com.around.app"),
      QStringLiteral("com.granola.app")};
  return apps;
}

const QStringList& AppDelegate::excludeApps() {
  static const QStringList apps{QStringLiteral("com.electron.vadiz-flow"), QStringLiteral("com.apple.assistantd"),
                                QStringLiteral("com.apple.SpeechRecognitionCore"),
                                QStringLiteral("com.apple.Dictation")};
  return apps;
}

AppDelegate::AppDelegate(AppEnvironment env)
    : launchedAt(env.scheduler->clock().now()),
      env_(std::move(env)),
      scheduler_(*env_.scheduler),
      d_(*env_.defaults),
      s_(env_.services),
      fileQ_(Bundle::label(QStringLiteral("files"))) {
  settings.outputDir = env_.paths.defaultRecordingsDir();
  wireManualStart();
  s_.calls->attach(call, appSessions, scheduler_.clock(), callHooks());
  if (env_.display) displayLog_ = std::make_unique<DisplayChangeLog>(*env_.display, scheduler_);
  RosterBeatHost host;
  host.watching = [this] { return settings.alwaysOn && !settings.capturesPaused; };
  host.streamBlocked = [this] { return s_.capture->streamBlocked(); };
  host.liveCallsDir = [this] { return env_.paths.supportDir + QStringLiteral("/LiveCalls"); };
  host.home = env_.paths.home;
  roster_ = std::make_unique<RosterBeat>(call, counters.rosterTick, scheduler_.clock(), env_.roster, std::move(host));
}

AppDelegate::~AppDelegate() {
  {
    std::lock_guard<std::mutex> guard(gate_->lock);
    gate_->open = false;
  }
  *alive_ = false;
  *deferInstall_ = false;  // the delegate gone: nothing holds an install
  for (Scheduler::TaskId id : timers_) scheduler_.cancel(id);
}

void AppDelegate::later(double seconds, std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  scheduler_.after(seconds, [alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

// The launch, step by step; every delayed step runs on the main run loop.
void AppDelegate::applicationDidFinishLaunching() {
  // 1. Developer tools for outside tools that look for them.
  if (QFileInfo(env_.developerToolsDir).isDir()) qputenv("DEVELOPER_DIR", env_.developerToolsDir.toUtf8());

  // 2. The launch-time test options; each ends the process, some later from their own runs.
  step("launch.options");
  OptionTable options = launchOptions(d_);
  if (launchDoors) launchDoors(options);
  const OptionOutcome option = runOptions(options, env_.commandLine);
  if (option.taken) {
    if (option.exitCode != OptionRow::endsLater) env_.exitNow(option.exitCode);
    return;
  }

  // 3. One copy per session.
  step("launch.singleInstance");
  if (enforceSingleInstance() != Instance::Alone) return;
  launched_ = true;

  // 4. Feedback keys and the device status report.
  s_.account->setFeedbackKeys();
  s_.account->setDevice(s_.handoff->deviceID(), s_.handoff->deviceName());
  std::weak_ptr<bool> reporter = alive_;
  s_.account->startDeviceStatus(60, [this, reporter]() -> std::optional<QJsonObject> {
    if (!reporter.lock()) return std::nullopt;
    return diderReport();
  });

  // 5. The updater: its hooks, the menu kit's dialogs, then the start.
  std::weak_ptr<bool> alive = alive_;
  configureUpdater();
  s_.updater->installUpdaterDialogs();
  s_.updater->start();

  // 6. A staged update is installed on quit.
  terminationObserved_ = true;

  // 7. Account changes drop the cached account reads.
  s_.account->observeAccountChanges([this, alive] {
    s_.calendars->clearCloudStore(QStringLiteral("the Marrowby sign-in changed"));
    if (!alive.lock()) return;
    caches.accountReads.reset();
    pushState(false, true);
  });

  // 8. Display changes, logged with the capture state of the moment.
  step("launch.displayLog");
  if (displayLog_)
    displayLog_->install([this, alive] { return alive.lock() ? captureStateForDisplayLog() : QStringLiteral("app gone"); });

  // 9. Preview doors of the update views.
  if (env_.environment("QUILLON_OPEN_UPDATE_CARD") == QLatin1String("1"))
    later(0.8, [this] { presentUpdateReadyCard(QStringLiteral("9.9.9")); });
  if (env_.environment("QUILLON_OPEN_UPDATE_TOAST") == QLatin1String("1"))
    later(0.8, [this] { s_.updater->showToast(QStringLiteral("Quillon"), QStringLiteral("9.9.9")); });

  // 10-13. Settings, the recordings folder, the running marker, keeping.
  step("launch.loadSettings");
  loadSettings();
  step("launch.recordingsFolder");
  Files::ensurePrivateDir(settings.outputDir);
  step("launch.noteUncleanExit");
  noteUncleanExit();
  sweepWriteLeftovers();
  step("launch.startConversationKeeping");
  startConversationKeeping();

  // 14-16. Menu-bar responsiveness, the tray item, menus and windows.
  s_.console->startInstantClicks();
  s_.console->configureStatusButton();
  s_.console->refreshStatus();
  s_.console->setupMainMenu();
  s_.console->makeWindow();
  s_.console->applyThemeAppearance(settings.themePref);
  s_.console->loadUI();
  s_.console->warmMenuPopover();

  // 17. The first run opens the window.
  const bool firstRun = !d_.boolForKey(QStringLiteral("didFirstLaunch"));
  if (settings.showWindowOnLaunch || firstRun) s_.console->showWindow(false);

  // 18-19. Presence and the icon. With no tray item (no tray on this desktop,
  // or Dock only) and no window, nothing would let a person reach the
  // application: the window shows.
  s_.console->startPresence();
  if (!s_.console->reachable()) {
    NSLog("Quillon: no tray item and no window to reach Quillon by; showing the window");
    s_.console->showWindow(false);
  }
  s_.console->applyIcon(settings.iconChoice, false);

  // 20-21. First engine reads; organising after 2.5 s.
  s_.engine->runFirstReads(settings.calendarOn);
  refreshKeyState();
  s_.engine->loadDiary();
  later(2.5, [this] { s_.engine->runOrganize(); });

  // 22. First-run bookkeeping.
  step("launch.firstRunBookkeeping");
  caches.welcomeFirstRun = !d_.boolForKey(QStringLiteral("didFirstLaunch"));
  d_.set(QStringLiteral("didFirstLaunch"), true);

  // 23-24. Hot keys and the second copy's requests.
  s_.console->registerHotKeys();
  step("launch.observeShowWindow");
  if (env_.bus)
    env_.bus->onShowWindow([this, alive](const QMap<QString, QString>& info) {
      if (alive.lock()) showWindowFromBroadcast(info);
    });

  // 25-26. Recording start after 1.4 s; wizards after 1.2 s.
  later(1.4, [this] { launchRecording(); });
  later(1.2, [this, firstRun] { launchWizards(firstRun); });

  // 27-28. Rewards, then the two timers that drive everything periodic.
  s_.account->refreshRewards();
  step("launch.timers");
  startTimers();
}

void AppDelegate::wireManualStart() {
  manualStart_.clearAutoSessionAndNotice = [this] {
    call.autoSession = false;
    lock.captureNotice.clear();
  };
  manualStart_.capturesPaused = [this] { return settings.capturesPaused; };
  manualStart_.unpauseAndPersist = [this] {
    settings.capturesPaused = false;
    persist();
  };
  manualStart_.systemAudioEnabled = [this] { return settings.systemAudioEnabled; };
  manualStart_.screenRecordingGranted = [this] { return s_.permissions->screenRecordingGranted(); };
  manualStart_.requestScreenRecording = [this] { s_.permissions->requestScreenRecording(); };
  manualStart_.startRecorder = [this] {
    return s_.capture->start(settings.micEnabled, settings.outputDir, settings.bitrate, static_cast<int>(recSegmentMin()));
  };
}

void AppDelegate::launchRecording() {
  step("launch.recordingStart");
  if (!settings.autoStartOnLaunch || settings.capturesPaused || recording()) return;
  if (settings.systemAudioEnabled && !s_.permissions->screenRecordingGranted()) return;
  startManual();
  s_.console->refreshStatus();
}

void AppDelegate::launchWizards(bool firstRun) {
  s_.permissions->configureWizards();
  if (!s_.attention->allowsUnasked() && !firstRun && !env_.isActive()) {
    NSLog("Quillon: quiet: held the launch-time setup wizard (not a first run, launched in the background)");
    s_.permissions->checkQuietly();
    s_.permissions->startStaleRecheck();
    s_.permissions->reconnectTouchOrWaitForOpen();
    return;
  }
  if (!s_.permissions->reconnectPresentIfMoved()) s_.permissions->presentIfNeeded();
  s_.permissions->startStaleRecheck();
}

void AppDelegate::startTimers() {
  std::weak_ptr<bool> alive = alive_;
  timers_.push_back(scheduler_.every(1.0, [this, alive] {
    if (alive.lock()) everySecond();
  }));
  wakeLevelPump();
}

// The level pump runs 15 times a second while a level shows and stops when
// none does: the tick looks once a second, and the window coming on screen
// or the floating panel showing start it at once. A recording with nothing
// on screen wakes the main thread only for the tick.
void AppDelegate::wakeLevelPump() {
  if (levelPumping_) return;
  levelPumping_ = true;
  levelPumpStep();
}

void AppDelegate::levelPumpStep() {
  if (!s_.console->levelPump()) {
    levelPumping_ = false;
    return;
  }
  later(0.067, [this] { levelPumpStep(); });
}

AppDelegate::Instance AppDelegate::enforceSingleInstance() {
  SessionBus::Claim claim = env_.bus ? env_.bus->claimSingleInstance() : SessionBus::Claim::NoBus;
  if (claim == SessionBus::Claim::NoBus)
    NSLog("Quillon: no session bus; the lock file alone keeps this copy single");
  if (claim != SessionBus::Claim::AnotherCopy && env_.otherCopyHoldsLock()) claim = SessionBus::Claim::AnotherCopy;
  if (claim != SessionBus::Claim::AnotherCopy) return Instance::Alone;
  const QStringList leftover = env_.commandLine.dashArguments();
  if (!leftover.isEmpty()) {
    const QString line = QStringLiteral("Quillon: unknown option ") + leftover.join(QLatin1Char(' ')) +
                         QStringLiteral("; another copy is running, so nothing was done\n");
    env_.writeStderr(line.toUtf8());
    env_.exitNow(2);
    return Instance::Exited;
  }
  later(0.4, [this] { handOver(); });
  return Instance::HandingOver;
}

void AppDelegate::handOver() {
  if (!env_.startedInFront())
    NSLog("Quillon: second copy started in the background; the live copy keeps its window shut");
  else if (!env_.bus || !env_.bus->postShowWindow(true))
    NSLog("Quillon: the live copy could not be asked to show its window");
  env_.terminate();
}

void AppDelegate::showWindowFromBroadcast(const QMap<QString, QString>& userInfo) {
  if (userInfo.value(QStringLiteral("activate")) == QLatin1String("1")) s_.console->showWindow(false);
  else NSLog("Quillon: showWindow broadcast without a person behind it; ignored");
}

QString AppDelegate::runningMarker() const { return settings.outputDir + QStringLiteral("/Transcripts/.running"); }

void AppDelegate::noteUncleanExit() {
  const RunningMarker::Previous previous =
      RunningMarker::parse(Files::read(runningMarker()).value_or(QByteArray()));
  const std::optional<double> lastAudio = RunningMarker::lastAudioTime(settings.outputDir);
  const bool alive = env_.probe.markerAlive(previous.pid);
  if (previous.alwaysOn) {
    const double t = now();
    if (auto gap = RunningMarker::uncleanGap(previous.pid, alive, lastAudio, t)) {
      NSLog("Quillon: the last run ended without quitting; nothing was recorded for %d s",
            static_cast<long long>(gap->second - gap->first));
      writeHealth(QJsonObject{{QStringLiteral("episode"), static_cast<qint64>(gap->first)},
                              {QStringLiteral("from"), gap->first},
                              {QStringLiteral("to"), gap->second},
                              {QStringLiteral("how"), QStringLiteral("the app")},
                              {QStringLiteral("restarted"), true},
                              {QStringLiteral("why"), QStringLiteral("Quillon was not running (it ended unexpectedly)")}});
    }
  }
  Files::ensurePrivateDir(settings.outputDir + QStringLiteral("/Transcripts"));
  markerWritten_ = Files::writeAtomically(runningMarker(), RunningMarker::content(env_.probe.ownPid, settings.alwaysOn));
}

// A crash between an atomic write's temporary file and its rename leaves
// the temporary file for good; a minute old, no write of this run owns it.
void AppDelegate::sweepWriteLeftovers() {
  const QString root = settings.outputDir;
  QStringList folders{root, root + QStringLiteral("/Transcripts"), root + QStringLiteral("/Remember"),
                      root + QStringLiteral("/Daily"), root + QStringLiteral("/Meetings"), env_.paths.supportDir,
                      env_.paths.configDir};
  const QString live = env_.paths.supportDir + QStringLiteral("/LiveCalls");
  for (const QString& day : QDir(live).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
    folders << live + QLatin1Char('/') + day;
  const double before = now() - 60;
  fileQ_.async([folders, before] {
    int removed = 0;
    for (const QString& folder : folders) removed += Files::removeAtomicLeftovers(folder, before);
    if (removed > 0) NSLog("Quillon: removed %d temporary file(s) left by an interrupted write", removed);
  });
}

void AppDelegate::writeHealth(const QJsonObject& row) { HealthLog::write(fileQ_, settings.outputDir, row); }

void AppDelegate::applicationWillTerminate() {
  const CallTextLookup callText = [this](double since, double until, bool withVolatile) {
    return s_.capture->layeredWrote(QStringLiteral("call"), since, until, withVolatile, now());
  };
  if (launched_) {
    s_.capture->youHoldFlush(callText);
    if (call.callStart) {
      OpenCallSaved saved;
      saved.start = *call.callStart;
      saved.lastSeen = std::max(call.callLastSeen, *call.callStart);
      for (const QString& app : call.callApps) saved.apps << app;
      saved.apps.sort();
      saved.event = call.openCallEvent;
      s_.calls->saveOpenCall(saved);
    }
    s_.capture->stop();
    s_.day->finishWrites();
  }
  // Only the copy that wrote the marker removes it, and only while it is
  // still its own: a second copy that quits leaves the live copy's marker.
  if (markerWritten_) {
    const RunningMarker::Previous onDisk = RunningMarker::parse(Files::read(runningMarker()).value_or(QByteArray()));
    if (onDisk.pid == env_.probe.ownPid) QFile::remove(runningMarker());
    markerWritten_ = false;
  }
  fileQ_.sync([] {});  // health rows queued before the quit reach the file
  if (terminationObserved_) s_.updater->installPendingOnQuitIfAny();
}

void AppDelegate::refreshKeyState() {
  if (!env_.secrets) return;
  const KeyState state = KeyState::read(KeychainStore(*env_.secrets));
  caches.openaiKeySet = state.openaiKeySet;
  caches.openaiKeyHint = state.openaiKeyHint;
  caches.hubspotSet = state.hubspotSet;
}

QString AppDelegate::captureStateForDisplayLog() const {
  const QString snapshots = s_.calls->snapshotStateLine();
  return QStringLiteral("recording %1, screen stream %2, system audio %3, %4, frontmost %5")
      .arg(recording() ? QStringLiteral("on") : QStringLiteral("off"),
           s_.capture->hasScreenStream() ? QStringLiteral("live") : QStringLiteral("off"),
           settings.systemAudioEnabled ? QStringLiteral("on") : QStringLiteral("off"),
           snapshots.isEmpty() ? QStringLiteral("snapshots off") : snapshots,
           s_.console->frontmostApp().value_or(QStringLiteral("none")));
}

void AppDelegate::startConversationKeeping() {
  later(5.0, [this] {
    s_.keep->runDiary();
    s_.graph->keepConversationsCurrent(false);
    s_.handoff->startPlaudSync();
    s_.calls->keepSpeakerphoneCalls(DayNames::day(now()));
    for (int back = 1; back <= 6; ++back) s_.calls->keepSpeakerphoneCalls(DayNames::day(now() - back * 86400.0));
  });
}
