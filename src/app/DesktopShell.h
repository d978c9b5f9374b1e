#pragma once
#include "app/AppPresence.h"
#include "app/ConsoleReads.h"
#include "app/EngineJobs.h"
#include "app/FloatingTimer.h"
#include "app/HotKeys.h"
#include "app/IconThumbs.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MenuPopover.h"
#include "app/PermissionOpeners.h"
#include "app/PresenceMenus.h"
#include "app/StatusItem.h"
#include "app/StatusLine.h"
#include "app/StatusMenuState.h"
#include "app/services/Console.h"
#include "prompter/LivePrompterOpening.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

class ActiveWindow;
class AppDelegate;
class ChildGroup;
class QUrlQuery;
class GlobalHotKeys;
class SecretStore;
class StatusTray;
class WebConsole;

// The platform objects of the desktop: the tray item, the console's web
// view and the global hot keys (fakes in tests).
struct DesktopPlatform {
  StatusTray* tray = nullptr;
  WebConsole* web = nullptr;
  GlobalHotKeys* hotKeys = nullptr;
  SecretStore* secrets = nullptr;  // null: no keychain
  ActiveWindow* activeWindow = nullptr;  // null: the desktop does not say which app is in front
  // Makes the menu popover's own web view when the popover is first built.
  std::function<std::unique_ptr<WebConsole>()> makeMenuWeb;
};

// The shell's windows and menus on the desktop, put together from their
// units: the tray item and status line, the main menu and its actions, the
// main window with the web console, the hot keys, presence, the console
// reads and the engine jobs. It stands behind the delegate's Console and
// Engine services. Main thread only.
class DesktopShell {
 public:
  struct Setup {
    Scheduler* scheduler = nullptr;
    UserDefaults* defaults = nullptr;       // the standard settings
    UserDefaults* presenceStore = nullptr;  // see AppPresence::presenceStore
    QString runtimeDir;                     // the private runtime folder (RuntimeFolder): the page, scratch files
    QString home;
    std::function<QString()> engineDir;
    std::function<QString()> iconsDir;  // null: no icons
    QString version;
    std::function<void()> quit;
    // Opens a file or folder in the desktop's default application; null: QDesktopServices.
    std::function<void(const QUrl&)> openUrl;
    QString buildNumber;  // empty: the build has none
    ChildGroup* engineChildren = nullptr;  // the running engine scripts, ended on quit
  };

  explicit DesktopShell(DesktopPlatform platform);
  ~DesktopShell();

  // The services to hand to the delegate; they work once attached.
  Console& console();
  Engine& engine();
  // Wires every unit to the delegate's state; call once, right after the
  // delegate is made and before its launch.
  void attach(AppDelegate& app, Setup setup);

  // What the menus, the tray item, the hot key and the page send.
  void handleKtrcap(const QUrl& url);
  void startManual();
  QJsonObject stateDocument(bool includeIcons, bool freshReads);
  // The console's model: the document of the latest state push.
  const QJsonObject& lastState() const { return lastState_; }
  // The console's clock: the latest tick it was shown (the tick skips it while hidden).
  double consoleTick() const { return consoleTick_; }
  void setConsoleTick(double now) { consoleTick_ = now; }
  StatusMenuState statusMenuState() const;
  // The popover's state document to its page; nothing before the popover exists.
  void pushMenuState();
  bool menuIsDark() const;
  // The account row's sign-in and sign-out.
  void startAccountSignIn();
  void accountSignOut();

  ConsoleHost& host() { return *host_; }
  MenuActions& actions() { return *actions_; }
  HotKeys& hotKeys() { return *hotKeys_; }
  AppPresence& presence() { return *presence_; }
  EngineJobs& jobs() { return *jobs_; }
  ConsoleReads& reads() { return *reads_; }
  MenuPopover& popover() { return *popover_; }
  FloatingTimer& floatingTimer() { return *floating_; }
  PermissionOpeners& permissionOpeners() { return *openers_; }
  LivePrompterOpening& prompterOpening() { return *prompterOpening_; }

 private:
  class ConsoleService;
  class EngineService;
  void setupMainMenu();
  void commonTail();
  void menuOpen(const QString& view);
  void setCommand(const QString& key, const QString& val);
  bool checkedCommand(const QString& command, const QUrlQuery& query);
  void pushState(bool includeIcons, bool freshReads);
  void pushWhenWindowVisible();
  void pushIfVisible();
  void attachPopoverAndPanel(AppDelegate& app);
  void attachPrompter(AppDelegate& app);
  void liveCallCommand(const QUrl& url);
  void accountSignedIn(const std::optional<QString>& email, const std::optional<QString>& error);
  void openUrl(const QUrl& url) const;
  void fillStatusMenu(QMenu& menu);
  EngineSettings engineSettings() const;

  DesktopPlatform platform_;
  Setup setup_;
  AppDelegate* app_ = nullptr;
  std::unique_ptr<ConsoleService> console_;
  std::unique_ptr<EngineService> engine_;
  std::unique_ptr<PersonGate> gate_;
  std::unique_ptr<AppPresence> presence_;
  std::unique_ptr<PresenceMenuTarget> presenceMenus_;
  std::unique_ptr<StatusItem> statusItem_;
  std::unique_ptr<StatusLine> statusLine_;
  std::unique_ptr<MenuActions> actions_;
  std::unique_ptr<HotKeys> hotKeys_;
  std::unique_ptr<ConsoleHost> host_;
  std::unique_ptr<ConsoleReads> reads_;
  std::unique_ptr<EngineJobs> jobs_;
  std::unique_ptr<MenuPopover> popover_;
  std::unique_ptr<FloatingTimer> floating_;
  std::unique_ptr<PermissionOpeners> openers_;
  std::unique_ptr<LivePrompterOpening> prompterOpening_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool hotKeyHandlerInstalled_ = false;
  QJsonObject lastState_;
  std::unique_ptr<IconThumbs> thumbs_;
  double consoleTick_ = 0;
  QObject lifetime_;  // context of the shell's connections to application-wide signals
};
