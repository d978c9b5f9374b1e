#include "app/ActivationPolicy.h"
#include "app/AppDelegate.h"
#include "app/ConfirmDialog.h"
#include "app/ConsoleDoors.h"
#include "app/DayMemoryRecord.h"
#include "app/DesktopShell.h"
#include "app/InstanceLock.h"
#include "app/LinuxPermissions.h"
#include "app/Options.h"
#include "app/Quit.h"
#include "app/GraphService.h"
#include "app/PassCalls.h"
#include "app/QueueKeep.h"
#include "app/RecorderCapture.h"
#include "platform/power/UPowerPowerSource.h"
#include "app/ZoneWatchService.h"
#include "capture/MediaGate.h"
#include "capture/RecorderTranscribers.h"
#include "capture/SplitAudio.h"
#include "core/Bundle.h"
#include "core/ChildGroup.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/SystemUser.h"
#include "docs/DocContext.h"
#include "keep/KeepScrubStore.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/display/QtDisplaySource.h"
#include "platform/hotkeys/X11GlobalHotKeys.h"
#include "platform/keychain/SecretServiceStore.h"
#include "platform/log/SyslogSink.h"
#include "platform/loginitem/XdgAutostartLoginItem.h"
#include "platform/model/LocalServerModel.h"
#include "platform/paths/RuntimeFolder.h"
#include "platform/session/DBusSessionBus.h"
#include "platform/session/LogindSessionWatch.h"
#include "platform/sound/SpectralSoundClassifier.h"
#include "platform/ui/SystemTrayItem.h"
#include "platform/web/WebEngineConsole.h"
#include "platform/windows/X11ActiveWindow.h"
#include "platform/windows/X11TopLevelWindows.h"
#include "platform/accessibility/AtSpiAccessibility.h"
#include "platform/vision/TesseractRecognizer.h"
#include "platform/web/WebEngineSetup.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

void onTerminate(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[0], &c, 1);
}

// A person started this copy: a desktop launcher hands over an activation
// token, or it was typed in a terminal of a graphical session.
bool startedByPerson() {
  if (!qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN") || !qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID"))
    return true;
  const bool graphical = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  return graphical && ::isatty(STDIN_FILENO);
}

void writeStderr(const QByteArray& bytes) { Files::writeAll(STDERR_FILENO, bytes.constData(), bytes.size()); }

// SIGTERM and SIGINT end the run loop through a socket pair, so the quit
// path runs on the main thread like an orderly quit.
void routeTerminationSignals(QObject* app) {
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe);
  auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::read(gSignalPipe[1], &c, 1);
    Quit::now();
  });
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// The delegate's environment: what every copy needs, the second one too.
AppEnvironment baseEnvironment(MainScheduler& scheduler, const AppPaths& paths, const CommandLine& commandLine,
                               SessionBus& bus, const QString& version) {
  AppEnvironment env;
  env.scheduler = &scheduler;
  env.paths = paths;
  env.bus = &bus;
  env.commandLine = commandLine;
  env.probe = ProcessProbe::live();
  env.startedInFront = startedByPerson;
  env.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  env.exitNow = [](int code) {
    std::fflush(nullptr);
    std::exit(code);
  };
  env.terminate = [] { Quit::now(); };
  env.writeStderr = writeStderr;
  env.executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  env.version = version;
  return env;
}

// Every row the launch tests: the table's own rows and the console's doors.
// The same adder builds the table that decides whether a command line skips
// the single-instance check, so a new door cannot miss it.
void addLaunchDoors(OptionTable& table, ConsoleDoors* doors) { ConsoleDoors::addRows(table, doors); }

bool takenAtLaunch(const CommandLine& commandLine) {
  const UserDefaults noSettings{QString()};  // matching reads no setting
  OptionTable table = launchOptions(noSettings);
  addLaunchDoors(table, nullptr);
  return table.matches(commandLine);
}

// Another copy runs: this one touches no setting, file or service; its
// launch refuses or hands over and quits.
int runSecondCopy(AppEnvironment env, Services services) {
  UserDefaults untouched{QString()};
  env.defaults = &untouched;
  env.services = services;
  AppDelegate delegate(std::move(env));
  QTimer::singleShot(0, QCoreApplication::instance(), [&delegate] { delegate.applicationDidFinishLaunching(); });
  const int code = QApplication::exec();
  delegate.applicationWillTerminate();
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  static SyslogSink syslogSink;
  AppLog::setSink(&syslogSink);

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLine commandLine(arguments);

  DefaultServices defaults;
  Services& services = defaults.services();
  LinuxPermissions permissions;
  services.permissions = &permissions;

  EntryHooks hooks;
  hooks.prohibitActivation = [] { Activation::set(ActivationPolicy::Prohibited); };
  hooks.browserReturnWired = [&services] { services.account->setBrowserReturnWired(); };
  hooks.executablePath = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  hooks.screenRecordingGranted = [&permissions] { return permissions.screenRecordingGranted(); };
  const OptionOutcome option = runOptions(entryOptions(hooks), commandLine);
  if (option.taken) return option.exitCode;

  // The launch path: only here may the account read its keychain items.
  services.account->openGate();
  std::signal(SIGPIPE, SIG_IGN);
  // Without a display (a server, CI, an ssh session) run offscreen rather than abort.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    NSLog("Quillon: no display found; running without windows");
  }
  WebEngineSetup::beforeApplication();
  QApplication app(argc, argv);
  // Ties the windows to the installed desktop entry (launchers, taskbars).
  QGuiApplication::setDesktopFileName(Bundle::id());
  QApplication::setQuitOnLastWindowClosed(false);
  Activation::set(ActivationPolicy::Accessory);
  Quit::install(app);
  routeTerminationSignals(&app);

  const AppPaths paths = AppPaths::fromEnvironment();
  MainScheduler scheduler(&app);
  const Resources resources = Resources::forExecutable(QCoreApplication::applicationFilePath());

  // One copy per user, decided before anything heavy starts (the web
  // engine, the sound server, the system bus): the bus name, and a lock file
  // that also works without a bus.
  DBusSessionBus bus;
  std::unique_ptr<InstanceLock> instanceLock =
      InstanceLock::take(paths.supportDir + QLatin1Char('/') + QString::fromLatin1(InstanceLock::fileName));
  AppEnvironment env = baseEnvironment(scheduler, paths, commandLine, bus, resources.version());
  env.otherCopyHoldsLock = [&instanceLock] { return !instanceLock; };
  // A launch option never touches the single-instance check: it runs beside the owner's copy.
  if (!takenAtLaunch(commandLine) &&
      (bus.claimSingleInstance() == SessionBus::Claim::AnotherCopy || !instanceLock))
    return runSecondCopy(std::move(env), services);

  SettingsStore settingsStore(paths.configDir);
  LogindSessionWatch watch;
  QtDisplaySource display;
  SecretServiceStore secrets;
  // The settings folder is "<XDG config home>/quillon"; autostart entries sit beside it.
  XdgAutostartLoginItem loginItem(QCoreApplication::applicationFilePath(), QFileInfo(paths.configDir).path());
  DayMemory dayMemory;
  dayMemory.setPaths(paths);
  dayMemory.settings = &settingsStore.standard();
  dayMemory.model = std::make_shared<LocalServerModel>(LocalServerModel::fromSettings(settingsStore.standard()));
  dayMemory.ownerNames = [&standard = settingsStore.standard(), account = SystemUser::fullName()] {
    return SystemUser::ownerNames(standard, account);
  };
  DayMemoryRecord dayRecord(dayMemory);
  PulseAudioSystem audio;
  SpectralSoundClassifier sounds;  // outlives the recorder's media gate
  UPowerPowerSource power;
  Recorder recorder(audio, scheduler, &settingsStore.standard());
  recorder.classifier = &sounds;
  recorder.onMedia = [&dayMemory](double at) { MediaGate::noteMusic(dayMemory, at); };
  // A kept meeting's clip gets its two-channel copy beside it; the result is not used.
  DayMemory::splitClip = [](const QString& root, double from, double to) { SplitAudio::clip(root, from, to); };
  RecorderTranscribers transcribers(recorder, {}, &settingsStore.standard(), &scheduler);
  RecorderCapture capture(recorder, audio, &settingsStore.standard(), &power);
  // One safety net for the call pass and the keep queue, which waits for
  // it before it keeps a call.
  const auto callNet = std::make_shared<CallReconcile>();
  PassCalls calls(callNet);
  KeepQueue keepQueue;
  keepQueue.setReconcile([callNet](double from, double to, const QString& root) { callNet->ensure(from, to, root); });
  QueueKeep keep(keepQueue);
  ZoneWatchService zones(settingsStore.standard(), capture, scheduler.clock());
  dayMemory.lightRecorderActive = [&capture] { return capture.lightRecorderActive(); };
  // The keep/scrub passes judge with the day record's model and names, and
  // wait for the charger as its other background model work does.
  KeepScrubStore::setContext({[&dayMemory] { return dayMemory.lightActive(); },
                              [&dayMemory] { return dayMemory.model.get(); }, dayMemory.ownerNames,
                              [&standard = settingsStore.standard()] { return SystemUser::familyNames(standard); }});

  // The windows and menus: the tray item, the console's web view, the hot keys.
  SystemTrayItem tray;
  WebEngineConsole web;
  X11GlobalHotKeys hotKeys;
  X11ActiveWindow activeWindow;
  ChildGroup engineChildren;
  ConversationDocs::Context docs;
  docs.engine = resources.engineDir();
  docs.model = dayMemory.model;
  docs.children = &engineChildren;
  docs.ownerNames = [&dayMemory] { return dayMemory.names(); };
  docs.deviceID = [handoff = services.handoff] { return handoff->deviceID(); };
  // A kept meeting's note is rewritten behind the day record's own writes of
  // it; a build still running past the quit writes it on its own thread.
  docs.noteIO = [&dayMemory, alive = dayMemory.alive()](std::function<void()> job) {
    if (const auto held = alive.lock()) dayMemory.onIO(std::move(job));
    else job();
  };
  ConversationDocs::setContext(docs);
  const RuntimeFolder runtimeFolder(paths);
  // The day graph's background voice work, in the engine children's group.
  DayGraph::Context graphContext;
  graphContext.engine = resources.engineDir();
  graphContext.onBattery = [&power] { return power.onBattery(); };
  graphContext.children = &engineChildren;
  graphContext.settings = &settingsStore.standard();
  graphContext.ownerNames = [&dayMemory] { return dayMemory.names(); };
  GraphService graph(std::move(graphContext),
                     [&dayMemory](std::vector<DayMemory::Relabel> changes) { dayMemory.applyBackfill(std::move(changes)); });
  DesktopShell::Setup desktop;
  desktop.scheduler = &scheduler;
  desktop.defaults = &settingsStore.standard();
  desktop.presenceStore = &AppPresence::presenceStore(settingsStore);
  desktop.runtimeDir = runtimeFolder.path();
  desktop.home = paths.home;
  desktop.engineDir = [resources] { return resources.engineDir(); };
  desktop.iconsDir = [resources] { return resources.iconsDir(); };
  desktop.version = resources.version();
  desktop.quit = [] { Quit::now(); };
  desktop.engineChildren = &engineChildren;
  DesktopPlatform platform{&tray, &web, &hotKeys, &secrets};
  platform.activeWindow = &activeWindow;
  platform.makeMenuWeb = [] { return std::make_unique<WebEngineConsole>(); };
  DesktopShell shell(platform);

  env.defaults = &settingsStore.standard();
  env.services = services;
  env.services.day = &dayRecord;
  env.services.console = &shell.console();
  env.services.engine = &shell.engine();
  env.services.capture = &capture;
  env.services.calls = &calls;
  env.services.graph = &graph;
  env.services.keep = &keep;
  env.services.segments = &zones;
  env.watch = &watch;
  env.display = &display;
  env.secrets = &secrets;
  env.loginItem = &loginItem;
  env.confirm = ConfirmDialog::run;
  // Static: a reading on the pool may outlast the delegate at quit.
  static const AtSpiAccessibility accessibility;
  static const X11TopLevelWindows topWindows;
  static const TesseractRecognizer textRecognizer;
  env.roster = {&accessibility, &topWindows, &textRecognizer};
  calls.attachSnapshots({&topWindows, &textRecognizer, &scheduler,
                         [&permissions] { return permissions.screenRecordingGranted(); }});

  AppDelegate delegate(std::move(env));
  zones.setRecordingsFolder([&delegate] { return delegate.settings.outputDir; });
  shell.attach(delegate, desktop);

  // The quit path. The bus name and the lock go first and the engine
  // scripts are ended rather than waited for, so a new copy can start at
  // once; then the delegate's own quit steps and the day record's writes.
  bool ended = false;
  auto quitPath = [&] {
    if (ended) return;
    ended = true;
    bus.releaseSingleInstance();
    instanceLock.reset();
    engineChildren.end();
    delegate.applicationWillTerminate();
    // The words said just before the quit still reach the day record.
    transcribers.wiring().finishStopped();
    engineChildren.waitOrKill();
    KeepScrubStore::setContext({});  // a pass still under way asks nothing of the ending application
    dayMemory.flushIO();
    NSLog("Quillon: quitting");
  };
  Quit::onDisplayLost(quitPath);

  ConsoleDoors doors(delegate, shell, [](int code) {
    std::fflush(nullptr);
    std::exit(code);
  });
  delegate.launchDoors = [&doors](OptionTable& table) { addLaunchDoors(table, &doors); };
  // The launch runs once the run loop turns, as the platform calls it.
  QTimer::singleShot(0, &app, [&delegate] { delegate.applicationDidFinishLaunching(); });
  NSLog("Quillon: started (pid %d)", static_cast<int>(::getpid()));
  const int code = QApplication::exec();
  Quit::runLoopEnded();
  quitPath();
  // Threads that outlive main (an encoder's waiter, a pool task) log to
  // standard error only, never to the sink that static teardown destroys.
  AppLog::setSink(nullptr);
  return code;
}
