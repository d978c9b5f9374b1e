#pragma once
#include "app/ActivationPolicy.h"
#include "core/Scheduler.h"
#include "core/Settings.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where the application shows itself. On this desktop "Menu bar" is the
// tray item only (a taskbar entry while a window is open) and "Dock only"
// keeps a taskbar entry and hides the tray item.
enum class PresenceChoice { menuBar = 0, dockOnly = 1 };

namespace Presence {
QString title(PresenceChoice c);
inline bool showsDock(PresenceChoice c) { return c == PresenceChoice::dockOnly; }
inline bool showsMenuBar(PresenceChoice c) { return c == PresenceChoice::menuBar; }
std::optional<PresenceChoice> fromRaw(qint64 raw);
inline int raw(PresenceChoice c) { return static_cast<int>(c); }
}  // namespace Presence

namespace PresenceRules {
inline const QString key = QStringLiteral("appPresence");
inline const QString migratedKey = QStringLiteral("appPresenceDockDefault20261018");
inline const QString hasLaunchedKey = QStringLiteral("appPresenceHasLaunched");
inline constexpr char suiteVariable[] = "DIDER_CAPTURE_DEFAULTS_SUITE";

struct Resolved {
  PresenceChoice choice;
  bool writeMarker;
};
Resolved resolve(std::optional<qint64> stored, bool migrated);
bool wantsRegular(PresenceChoice choice, int visibleWindows);
}  // namespace PresenceRules

// Tells a person opening the application from a start in the background:
// `show` runs when the application is (or within 1.5 s becomes) active,
// else `otherwise`; exactly one of them runs, once.
class PersonGate {
 public:
  static constexpr double activationWindow = 1.5;
  PersonGate(Scheduler& scheduler, std::function<bool()> isActive);
  void whenPersonOpened(std::function<void()> show, std::function<void()> otherwise = {});
  // The application became active (focus came to one of its windows).
  void applicationBecameActive();

 private:
  struct Once {
    bool settled = false;
    std::function<void()> show;
  };
  Scheduler& scheduler_;
  std::function<bool()> isActive_;
  std::vector<std::shared_ptr<Once>> waiting_;
};

// The one presence object: the stored choice and its migration, the
// activation policy as windows come and go, the tray item's visibility, and
// whether the main window opens at launch. Main thread only.
class AppPresence {
 public:
  struct Hooks {
    std::function<void()> openMainWindow;
    std::function<void()> openSettings;
    std::function<void(bool)> setStatusItemVisible;
    std::function<int()> visibleWindowCount;
    std::function<bool()> applicationHidden;
    std::function<bool()> hasMainMenu;
    std::function<void()> installMainMenu;  // the fallback menu
    // The process's policy; the defaults read and set `Activation`.
    std::function<ActivationPolicy()> activationPolicy;
    std::function<void(ActivationPolicy)> setActivationPolicy;
  };

  // The store of the presence keys: the suite named by the environment
  // variable when set, else the standard one.
  static UserDefaults& presenceStore(SettingsStore& settings);
  // Visible or minimised top-level windows with a title bar; panels, popups
  // and frameless windows never count.
  static int countVisibleWindows();

  AppPresence(UserDefaults& store, PersonGate& gate, Scheduler& scheduler, Hooks hooks);
  ~AppPresence();

  PresenceChoice choice() const { return choice_; }
  ActivationPolicy policy() const;
  void launch();
  void didFinishLaunching();
  void applyPolicy();
  void set(PresenceChoice choice);
  void windowsChanged();
  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // The delegate's openers; nothing when not set.
  void openMainWindow() const {
    if (hooks_.openMainWindow) hooks_.openMainWindow();
  }
  void openSettings() const {
    if (hooks_.openSettings) hooks_.openSettings();
  }

  QString appName;
  bool openWindowOnFirstRun = true;
  // "AppPresenceChanged": run after every change of the choice.
  std::vector<std::function<void()>> onChanged;

 private:
  class WindowWatch;
  UserDefaults& store_;
  PersonGate& gate_;
  Scheduler& scheduler_;
  Hooks hooks_;
  PresenceChoice choice_ = PresenceChoice::menuBar;
  std::unique_ptr<WindowWatch> watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
