/*
 * Builds the desktop shell's units and wires them to the delegate through hook lambdas, and
 * implements the delegate's Console and Engine services by forwarding calls to those units. The
 * constructor makes only the two service objects; attach creates everything else, so no service
 * call may come before attach. State reaches the console through pushState. It keeps each state
 * document as the console's model and sends it to the page only once the UI has loaded. It also
 * refreshes the popover whenever the popover shows. Late callbacks are cut off by a weak handle to
 * alive_ and by the lifetime_ object that owns the application-wide connection.
 */
#include "app/DesktopShell.h"

#include "app/AppDelegate.h"
#include "app/FrontmostApp.h"
#include "app/KeychainStore.h"
#include "app/LevelPump.h"
#include "app/MenuStateDocument.h"
#include "app/StatusMenu.h"
#include "core/Json.h"
#include "core/Log.h"
#include "platform/hotkeys/GlobalHotKeys.h"

#include "platform/ui/StatusTray.h"
#include "platform/web/WebConsole.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>

// The delegate's Console service.
class DesktopShell::ConsoleService final : public Console {
 public:
  explicit ConsoleService(DesktopShell& shell) : shell_(shell) {}
  // The item is set up first; the tray is then shown only if the current presence choice includes
  // the menu bar.
  void configureStatusButton() override {
    note("ui.configureStatusButton");
    shell_.statusItem_->setupStatusItem();
    shell_.platform_.tray->setVisible(Presence::showsMenuBar(shell_.presence_->choice()));
  }
  void refreshStatus() override { shell_.statusLine_->refreshStatus(); }
  // The choice applies to this run's windows; the installation is never
  // written, so the desktop's launcher keeps the installed icon.
  void applyIcon(const QString& key, bool persistToBundle) override {
    (void)persistToBundle;
    note("ui.applyIcon");
    // Without an icons folder, the icon stays as it is.
    if (!shell_.setup_.iconsDir) return;
    const QIcon icon(shell_.setup_.iconsDir() + QLatin1Char('/') + key + QStringLiteral(".png"));
    // A missing or unreadable file gives an icon with no sizes, so the current icon is kept.
    if (icon.availableSizes().isEmpty()) return;
    QGuiApplication::setWindowIcon(icon);
    // The main window gets the icon only when the host exists and has already made its window.
    if (QWidget* window = shell_.host_ ? shell_.host_->window() : nullptr) window->setWindowIcon(icon);
  }
  void setupMainMenu() override {
    note("ui.setupMainMenu");
    shell_.setupMainMenu();
  }
  void makeWindow() override {
    note("ui.makeWindow");
    // The window is built only once; later calls leave the existing window in place.
    if (!shell_.host_->window()) shell_.host_->makeWindow();
  }
  void loadUI() override {
    note("ui.loadUI");
    shell_.host_->loadUI();
  }
  void warmMenuPopover() override {
    note("ui.warmMenuPopover");
    shell_.popover_->warmUp();
  }
  void pushMenuState() override { shell_.pushMenuState(); }
  void showWindow(bool settings) override {
    note("ui.showWindow");
    shell_.host_->showWindow(settings);
  }
  void startPresence() override {
    note("ui.startPresence");
    shell_.presence_->launch();
    shell_.presence_->didFinishLaunching();
  }
  void registerHotKeys() override {
    note("ui.registerHotKeys");
    // The handler is installed once per shell, but each call registers both hot keys again.
    if (!shell_.hotKeyHandlerInstalled_) {
      shell_.hotKeyHandlerInstalled_ = true;
      shell_.hotKeys_->installHotKeyHandler();
    }
    shell_.hotKeys_->registerHotKey();
    shell_.hotKeys_->registerSaidHotKey();
  }
  void pushState(bool includeIcons, bool freshReads) override { shell_.pushState(includeIcons, freshReads); }
  bool windowVisible() const override { return shell_.host_->windowVisible(); }
  bool reachable() const override {
    const StatusTray& tray = *shell_.platform_.tray;
    const MainWindow* window = shell_.host_->window();
    // The app counts as reachable through the tray only if the tray item is both available and
    // visible. It also counts as reachable if the main window exists and is visible or minimised.
    return (tray.available() && tray.isVisible()) || (window && (window->isVisible() || window->isMinimized()));
  }
  bool consoleOnScreen() const override { return shell_.host_->consoleOnScreen(); }
  void setConsoleTick(double now) override { shell_.setConsoleTick(now); }
  // There is no native console here: the page has the window to itself, and
  // "shows" means visible, not minimised and exposed.
  bool levelPump() override {
    const AppDelegate& app = *shell_.app_;
    // levelPumpFeed decides from the recording state, the floating panel, the console being on
    // screen and the listen view. It returns whether the fast level is wanted and whether the bar
    // and the page each take a reading.
    const LevelPumpFeed feed =
        levelPumpFeed(app.recording(), shell_.floating_->panelShows(), shell_.host_->consoleOnScreen(),
                      shell_.host_->view() == QLatin1String("listen"), true);
    // The capture hears on every pump whether a level is shown, even when neither consumer reads
    // it below.
    app.services().capture->setLevelShown(feed.fast);
    // With neither the bar nor the page to feed, the level is not read at all; every path returns
    // feed.fast.
    if (!feed.bar && !feed.page) return feed.fast;
    const float level = app.services().capture->level();
    if (feed.bar) shell_.floating_->setLevel(level);
    // The page gets the level script only after its UI has loaded.
    if (feed.page && app.ui.uiLoaded) shell_.platform_.web->evaluate(feedLevelScript(level));
    return feed.fast;
  }
  bool meetingSignal() const override { return ::meetingSignal(frontmostApp(), shell_.app_->settings.granolaOnly); }
  std::optional<QString> frontmostApp() const override {
    const ActiveWindow* windows = shell_.platform_.activeWindow;
    // Without an ActiveWindow source, the frontmost app is unknown (nullopt).
    return windows ? FrontmostApp::bundle(*windows) : std::nullopt;
  }

 private:
  DesktopShell& shell_;
};

// The delegate's Engine service.
class DesktopShell::EngineService final : public Engine {
 public:
  explicit EngineService(DesktopShell& shell) : shell_(shell) {}
  // The bool argument is ignored here.
  void runFirstReads(bool) override {
    note("engine.firstReads");
    shell_.jobs_->runLaunchReads();
  }
  void loadDiary() override {
    note("engine.loadDiary");
    shell_.jobs_->loadDiary();
  }
  void runOrganize() override {
    note("engine.runOrganize");
    shell_.jobs_->runOrganize();
  }

 private:
  DesktopShell& shell_;
};

// Only the two service objects exist after construction; every unit they forward to is made in
// attach.
DesktopShell::DesktopShell(DesktopPlatform platform)
    : platform_(platform),
      console_(std::make_unique<ConsoleService>(*this)),
      engine_(std::make_unique<EngineService>(*this)) {}

DesktopShell::~DesktopShell() {
  *alive_ = false;
  // Windows closing on the way out must not reach presence or the delegate.
  presence_.reset();
  // The popover, the floating panel and the host go next, in this order. The remaining members
  // then go in reverse declaration order.
  popover_.reset();
  floating_.reset();
  host_.reset();
}

Console& DesktopShell::console() { return *console_; }
Engine& DesktopShell::engine() { return *engine_; }

// The lambdas below capture the Services by copy and the delegate by reference, so the delegate
// must outlive the shell's units.
void DesktopShell::attach(AppDelegate& app, Setup setup) {
  app_ = &app;
  setup_ = std::move(setup);
  thumbs_ = std::make_unique<IconThumbs>(setup_.iconsDir ? setup_.iconsDir : [] { return QString(); });
  const Services& s = app.services();
  Scheduler& scheduler = *setup_.scheduler;
  const Clock& clock = scheduler.clock();

  // The tray item's remembered place is settled before the item is configured.
  StatusItem::seedPreferredPosition(*setup_.defaults);
  // The gate's test is whether the application is currently the active one.
  gate_ = std::make_unique<PersonGate>(*setup_.scheduler, [] {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
  });
  // Only a QGuiApplication has application states; under a bare QCoreApplication no connection is
  // made and the gate never hears of activation.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    // The shell's own object ends the connection with the shell; the
    // application outlives it (tests make one shell after another).
    QObject::connect(gui, &QGuiApplication::applicationStateChanged, &lifetime_, [this](Qt::ApplicationState state) {
      // A menu of the tray item taking the keyboard is no person opening the application.
      if (state == Qt::ApplicationActive && gate_ && !QApplication::activePopupWidget()) gate_->applicationBecameActive();
    });
  // Presence starts with empty hooks and gets its real ones just below. Those hooks dereference
  // host_ and presenceMenus_, which are made later in attach, so they must not be called before
  // attach finishes.
  presence_ = std::make_unique<AppPresence>(*setup_.presenceStore, *gate_, scheduler, AppPresence::Hooks{});

  // Presence.
  AppPresence::Hooks presenceHooks;
  presenceHooks.openMainWindow = [this] { host_->showWindow(false); };
  presenceHooks.openSettings = [this] { host_->showWindow(true); };
  presenceHooks.setStatusItemVisible = [this](bool visible) { platform_.tray->setVisible(visible); };
  // True only when the window exists, has a menu widget, and its menu bar holds at least one
  // action.
  presenceHooks.hasMainMenu = [this] {
    return host_->window() && host_->window()->menuWidget() && !host_->window()->menuBar()->actions().isEmpty();
  };
  presenceHooks.installMainMenu = [this] {
    // Installing the main menu builds the window on demand.
    if (!host_->window()) host_->makeWindow();
    presenceMenus_->installMainMenu(*host_->window()->menuBar());
  };
  presence_->setHooks(presenceHooks);
  // Picking a presence activates the main window only if it has been made.
  presenceMenus_ = std::make_unique<PresenceMenuTarget>(*presence_, [this] {
    if (host_->window()) host_->window()->activateWindow();
  });

  // Tray item, status line, the menu popover and the floating timer.
  statusItem_ = std::make_unique<StatusItem>(
      *platform_.tray, StatusItem::Hooks{[this] { popover_->toggle(); }, [this](QMenu& menu) { fillStatusMenu(menu); },
                                         [this] { statusLine_->refreshStatus(); }});
  // Each input reads the delegate's state when it is called, so the status line always sees
  // current values; the last hook moves the floating timer.
  statusLine_ = std::make_unique<StatusLine>(
      *platform_.tray, clock, app.ui.lastStatusIconKey,
      StatusLine::Inputs{[&app] { return app.recording(); }, [s] { return s.capture->startedAt(); },
                         [&app] { return app.lock.micVerdict; }, [&app] { return app.settings.haloStyle; },
                         [&app] { return app.settings.capturesPaused; }, [&app] { return app.settings.autofollow; },
                         [this, &app] {
                           floating_->updateFloatingTimer();
                           if (floating_->panelShows()) app.wakeLevelPump();  // its bar wants the level at once
                         }});
  attachPopoverAndPanel(app);
  openers_ = std::make_unique<PermissionOpeners>(*s.permissions, *platform_.tray);
  std::weak_ptr<bool> alive = alive_;
  // Once the shell and its alive_ are destroyed, lock() fails and the loss mark is not shown.
  s.permissions->setLossMarkHook([this, alive](const std::set<QString>& ids) {
    if (alive.lock()) openers_->showPermissionLossMark(ids);
  });
  attachPrompter(app);

  // Menu actions.
  MenuActions::Hooks actionHooks;
  actionHooks.recording = [&app] { return app.recording(); };
  actionHooks.stopRecorder = [s] { s.capture->stop(); };
  actionHooks.startManual = [this] { startManual(); };
  actionHooks.clearAutoSession = [&app] { app.call.autoSession = false; };
  actionHooks.capturesPaused = [&app] { return app.settings.capturesPaused; };
  actionHooks.setCapturesPaused = [&app](bool paused) { app.settings.capturesPaused = paused; };
  actionHooks.persist = [&app] { app.persist(); };
  actionHooks.refreshStatus = [this] { statusLine_->refreshStatus(); };
  actionHooks.pushState = [&app] { app.pushState(false, true); };
  actionHooks.outputDir = [&app] { return app.settings.outputDir; };
  actionHooks.openInFileManager = [this](const QString& dir) { openUrl(QUrl::fromLocalFile(dir)); };
  actionHooks.whatDidISay = [s] { s.day->whatDidISay(); };
  actionHooks.whatDidIMiss = [s] { s.day->whatDidIMiss(); };
  actionHooks.alwaysOn = [&app] { return app.settings.alwaysOn; };
  actionHooks.setAlwaysOn = [&app](bool on) { app.settings.alwaysOn = on; };
  actionHooks.applyAlwaysOnBundle = [&app] { app.applyAlwaysOnBundle(); };
  actionHooks.startAlwaysOn = [&app, s] {
    s.capture->start(app.settings.micEnabled, app.settings.outputDir, app.settings.bitrate, 15);
  };
  actionHooks.pushMenuState = [&app] { app.pushMenuState(); };
  actionHooks.goOffRecord = [s](double at) { s.day->goOffRecord(at); };
  actionHooks.backOnRecord = [s](double at) { s.day->backOnRecord(at); };
  actionHooks.forget = [s](double from, double to) { s.day->forget(from, to); };
  actionHooks.extractNow = [s] { s.day->extractNow(); };
  actionHooks.openFile = [this](const QString& path) { openUrl(QUrl::fromLocalFile(path)); };
  actionHooks.checkUpdatesNow = [s] { s.updater->checkNow(true); };
  actionHooks.flipUpdaterSwitch = [s](const QString& which) { s.updater->flipSwitch(which); };
  // MenuActions works on the delegate's lastToggle field in place, alongside the hooks above.
  actions_ = std::make_unique<MenuActions>(clock, app.ui.lastToggle, actionHooks);

  // Hot keys.
  hotKeys_ = std::make_unique<HotKeys>(
      *platform_.hotKeys, *setup_.defaults,
      HotKeys::Hooks{[this] { actions_->menuToggleRec(); }, [s] { s.day->whatDidISay(); }, [this] { setupMainMenu(); },
                     [&app] { app.pushState(false, true); }});

  // Main window and the web console.
  ConsoleHost::Hooks hostHooks;
  hostHooks.handleKtrcap = [this](const QUrl& url) { handleKtrcap(url); };
  hostHooks.pushState = [&app](bool icons, bool fresh) { app.pushState(icons, fresh); };
  hostHooks.applyPolicy = [this] { presence_->applyPolicy(); };
  hostHooks.keepInTaskbar = [this] { return Presence::showsDock(presence_->choice()); };
  hostHooks.runPreflight = [this] { jobs_->runPreflight(); };
  hostHooks.runMcp = [this](const QString& action) { jobs_->runMcp(action); };
  // Only coming on screen wakes the level pump; going off screen does nothing here.
  hostHooks.consoleOnScreenChanged = [&app](bool on) {
    if (on) app.wakeLevelPump();
  };
  hostHooks.engineDir = setup_.engineDir;
  hostHooks.appActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  // The host gets the delegate's uiLoaded flag, the same flag that pushState and levelPump check
  // before touching the page.
  host_ = std::make_unique<ConsoleHost>(*platform_.web, *setup_.defaults, scheduler,
                                        ConsoleHost::pagePathIn(setup_.runtimeDir), app.ui.uiLoaded, hostHooks);

  // Console reads.
  ConsoleReads::Hooks readHooks;
  readHooks.outputDir = [&app] { return app.settings.outputDir; };
  readHooks.screenRecordingGranted = [s] { return s.permissions->screenRecordingGranted(); };
  readHooks.micAuth = [] { return QStringLiteral("granted"); };  // no microphone permission on this desktop
  readHooks.signedIn = [s] { return s.account->signedIn(); };
  readHooks.email = [s] { return s.account->email(); };
  readHooks.accountError = [&app] { return app.caches.accountError; };
  readHooks.lightRecorderActive = [s] { return s.capture->lightRecorderActive(); };
  readHooks.rememberWaiting = [s] { return s.day->rememberWaiting(); };
  // The reads write into the delegate's caches, the same caches the engine jobs get below.
  reads_ = std::make_unique<ConsoleReads>(clock, setup_.home, app.caches, readHooks);

  // Engine jobs.
  EngineJobs::Hooks jobHooks;
  jobHooks.settings = [this] { return engineSettings(); };
  jobHooks.pushWhenWindowVisible = [this] { pushWhenWindowVisible(); };
  jobHooks.pushIfVisible = [this] { pushIfVisible(); };
  // With no secret store, or no stored key, the hook returns an empty QString.
  jobHooks.openaiKey = [this] {
    if (!platform_.secrets) return QString();
    return KeychainStore(*platform_.secrets).get(QString::fromLatin1(KeychainStore::openaiKey)).value_or(QString());
  };
  jobHooks.runDayMemoryDiary = [s] { s.keep->runDiary(); };
  // The engine runner gets the default time limit in seconds and the child group to end on quit.
  jobs_ = std::make_unique<EngineJobs>(EngineRunner(setup_.engineDir, EngineRunner::defaultLimitSeconds, setup_.engineChildren), scheduler, setup_.runtimeDir, app.caches, jobHooks);
}

// A fresh copy is made on each call, so the engine sees the settings as they are at that moment.
EngineSettings DesktopShell::engineSettings() const {
  const AppSettings& s = app_->settings;
  EngineSettings e;
  e.outputDir = s.outputDir;
  e.backupDir = s.backupDir;
  e.autoBackup = s.autoBackup;
  e.backupAudio = s.backupAudio;
  // The cap is truncated to a whole number; a stored 7.9 would reach the engine as 7.
  e.spaceCapGB = static_cast<int>(s.spaceCapGB);
  e.maxPrivacy = s.maxPrivacy;
  e.calendarOn = s.calendarOn;
  e.icloudSync = s.icloudSync;
  e.transcribeEngine = s.transcribeEngine;
  e.summarizeEngine = s.summarizeEngine;
  // Whether a key is set comes from the caches, not from the settings.
  e.openaiKeySet = app_->caches.openaiKeySet;
  return e;
}

void DesktopShell::startManual() { app_->startManual(); }

void DesktopShell::setupMainMenu() {
  // The main menu needs a window, so one is made if the host has none.
  if (!host_->window()) host_->makeWindow();
  MainWindow& window = *host_->window();
  MainMenu::Actions a;
  a.showAboutView = [this] { host_->showAboutView(); };
  a.showPermissionsWizard = [this] { openers_->showPermissionsWizard(); };
  a.showConnections = [this] { openers_->showConnections(); };
  a.openLivePrompter = [this] { prompterOpening_->openLivePrompter(); };
  a.toggleSettings = [this] { host_->toggleSettings(); };
  a.hide = [this] { host_->closeWindowKeepAlive(); };
  a.quit = setup_.quit;
  a.closeWindowKeepAlive = [this] { host_->closeWindowKeepAlive(); };
  a.menuToggleRec = [this] { actions_->menuToggleRec(); };
  a.openFolder = [this] { actions_->openFolder(); };
  a.minimize = [&window] { window.showMinimized(); };
  // Zoom toggles between the maximised and normal states.
  a.zoom = [&window] { window.isMaximized() ? window.showNormal() : window.showMaximized(); };
  a.bringAllToFront = [&window] {
    window.raise();
    window.activateWindow();
  };
  a.showHelpView = [this] { host_->showHelpView(); };
  a.edit = [this](WebConsole::Edit e) { platform_.web->edit(e); };
  a.recCombo = [this] { return hotKeys_->recCombo(); };
  MainMenu::setupMainMenu(window, a);
}

void DesktopShell::pushWhenWindowVisible() {
  if (host_->windowVisible()) app_->pushState(false, true);
}

// A visible window gets the full push, which also refreshes a shown popover inside pushState.
// Otherwise only a shown popover is refreshed.
void DesktopShell::pushIfVisible() {
  if (host_->windowVisible()) app_->pushState(false, true);
  else if (popover_->shown()) pushMenuState();
}

void DesktopShell::pushState(bool includeIcons, bool freshReads) {
  // The popover is refreshed first, even when the host does not exist yet.
  if (popover_ && popover_->shown()) pushMenuState();
  if (!host_) return;
  // The console's model follows every push; the page only once it has loaded.
  lastState_ = stateDocument(includeIcons, freshReads);
  // The model is kept even before the page has loaded, so lastState always reflects the latest
  // push.
  if (!app_->ui.uiLoaded) return;
  // The guard makes the call do nothing on a page that does not define setState.
  platform_.web->evaluate(QStringLiteral("window.setState && window.setState(%1)")
                              .arg(QString::fromUtf8(Json::encode(lastState_))));
}

void DesktopShell::openUrl(const QUrl& url) const {
  // A supplied opener takes precedence over QDesktopServices.
  if (setup_.openUrl) setup_.openUrl(url);
  else QDesktopServices::openUrl(url);
}

// The status menu's rows and what they do. Rows of parts not built yet
// (keep-now, the attention watch, the timeline, the Yesterday review, the
// prompter, call import, Plaud, the updater, the permission wizard) have no
// action: they show greyed until their part comes.
void DesktopShell::fillStatusMenu(QMenu& menu) {
  StatusMenu::Actions a;
  // act turns a MenuActions member function into a closure that calls it on actions_ when the row
  // is chosen.
  auto act = [this](void (MenuActions::*f)()) { return [this, f] { (actions_.get()->*f)(); }; };
  a.menuToggleAlwaysOn = act(&MenuActions::menuToggleAlwaysOn);
  a.menuOffRecord = act(&MenuActions::menuOffRecord);
  a.menuOnRecord = act(&MenuActions::menuOnRecord);
  a.menuForget = [this](int minutes) { actions_->menuForget(minutes); };
  a.toggleCapturesPaused = act(&MenuActions::toggleCapturesPaused);
  a.openRemember = act(&MenuActions::openRemember);
  a.openDayTranscript = act(&MenuActions::openDayTranscript);
  a.menuToggleRec = act(&MenuActions::menuToggleRec);
  a.pickPresence = [this](int tag) { presenceMenus_->pick(tag); };
  a.showWindowFromMenu = [this] { host_->showWindowFromMenu(); };
  a.openSettings = [this] { host_->showWindow(true); };
  a.quit = [this] {
    // Quit does nothing when no quit function was supplied.
    if (setup_.quit) setup_.quit();
  };
  // The rows are built from the menu state at the moment of filling.
  StatusMenu::fill(menu, statusMenuState(), a);
}
