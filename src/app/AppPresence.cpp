/*
 * Decides whether the application runs as a regular application with a taskbar entry or as an
 * accessory with the tray item alone, from the stored presence choice and how many windows count
 * as visible. The constructor resolves the stored choice and, before the migration marker exists,
 * writes the marker and a menuBar choice. `launch` applies the policy and installs an
 * application-wide event filter, whose window events schedule `applyPolicy` for after the current
 * event. `didFinishLaunching` sets the tray item's visibility and may ask the PersonGate to open
 * the main window. Delayed callbacks check a shared alive flag so they do nothing once the object
 * is destroyed.
 */
#include "app/AppPresence.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace Presence {
QString title(PresenceChoice c) {
  // What each choice is on this desktop: the tray item, or the taskbar entry alone.
  return c == PresenceChoice::dockOnly ? QStringLiteral("Taskbar only") : QStringLiteral("Tray");
}
// A stored 0 is menuBar and a stored 1 is dockOnly; any other number gives no choice.
std::optional<PresenceChoice> fromRaw(qint64 raw) {
  if (raw == 0) return PresenceChoice::menuBar;
  if (raw == 1) return PresenceChoice::dockOnly;
  return std::nullopt;
}
}  // namespace Presence

namespace PresenceRules {
Resolved resolve(std::optional<qint64> stored, bool migrated) {
  // Before the marker is set the stored value is ignored. After it, only a stored 1 gives
  // dockOnly, and an absent value or any other number gives menuBar.
  if (!migrated) return {PresenceChoice::menuBar, true};
  return {stored == 1 ? PresenceChoice::dockOnly : PresenceChoice::menuBar, false};
}
bool wantsRegular(PresenceChoice choice, int visibleWindows) {
  // With menuBar the policy is Regular only while a window counts. For example, menuBar with 0
  // windows gives Accessory, and dockOnly with 0 windows gives Regular.
  return choice == PresenceChoice::dockOnly || visibleWindows > 0;
}
}  // namespace PresenceRules

PersonGate::PersonGate(Scheduler& scheduler, std::function<bool()> isActive)
    : scheduler_(scheduler), isActive_(std::move(isActive)) {}

void PersonGate::whenPersonOpened(std::function<void()> show, std::function<void()> otherwise) {
  // Already active: `show` runs at once, nothing is queued, and `otherwise` never runs.
  if (isActive_ && isActive_()) {
    if (show) show();
    return;
  }
  // Both the queue and the timer hold the same Once, so whichever comes first, activation or the
  // 1.5 s timer, marks it settled and the other skips it.
  auto once = std::make_shared<Once>();
  once->show = std::move(show);
  waiting_.push_back(once);
  scheduler_.after(activationWindow, [this, once, otherwise = std::move(otherwise)] {
    if (once->settled) return;
    once->settled = true;
    std::erase(waiting_, once);
    if (otherwise) otherwise();
  });
}

void PersonGate::applicationBecameActive() {
  // Moved out before the walk, so a `show` that queues another wait adds to the fresh list rather
  // than the vector being iterated; `clear` gives the moved-from vector a known empty state.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& once : waiting) {
    if (once->settled) continue;
    // Settling here makes the entry's pending timer return early, so its `otherwise` never runs.
    once->settled = true;
    if (once->show) once->show();
  }
}

// Window notifications: a top-level widget shown, hidden, minimised or
// restored, or the application activated.
class AppPresence::WindowWatch final : public QObject {
 public:
  explicit WindowWatch(AppPresence& owner) : owner_(owner) {}
  // Installed on the application, the filter sees every object's events; only top-level widgets
  // count. It returns false so every event still reaches its target.
  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Close:
      case QEvent::WindowStateChange:
      case QEvent::WindowActivate:
        if (object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) owner_.windowsChanged();
        break;
      default: break;
    }
    return false;
  }

 private:
  AppPresence& owner_;
};

UserDefaults& AppPresence::presenceStore(SettingsStore& settings) {
  const QString suite = qEnvironmentVariable(PresenceRules::suiteVariable);
  return suite.isEmpty() ? settings.standard() : settings.suite(suite);
}

int AppPresence::countVisibleWindows() {
  int count = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Minimised windows still count, so minimising the last window keeps the taskbar entry.
    if (!w->isWindow() || !(w->isVisible() || w->isMinimized())) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::Tool || type == Qt::ToolTip || type == Qt::SplashScreen ||
        w->windowFlags().testFlag(Qt::FramelessWindowHint))
      continue;
    ++count;
  }
  return count;
}

AppPresence::AppPresence(UserDefaults& store, PersonGate& gate, Scheduler& scheduler, Hooks hooks)
    : store_(store), gate_(gate), scheduler_(scheduler), hooks_(std::move(hooks)) {
  // Falls back from the display name to the application name, then to a fixed word, so the name is
  // never empty.
  appName = QGuiApplication::applicationDisplayName();
  if (appName.isEmpty()) appName = QCoreApplication::applicationName();
  if (appName.isEmpty()) appName = QStringLiteral("App");
  const auto stored = store_.storedInteger(PresenceRules::key);
  const auto resolved = PresenceRules::resolve(stored, store_.boolForKey(PresenceRules::migratedKey));
  choice_ = resolved.choice;
  if (resolved.writeMarker) {
    // The new choice and the marker are written together under one Batch, so this branch runs on
    // one launch only.
    UserDefaults::Batch batch(store_);
    store_.set(PresenceRules::key, 0);
    store_.set(PresenceRules::migratedKey, true);
  }
}

// The flag is cleared first so scheduled policy updates and the pending window opener find it
// false and skip; the filter is removed only while the application object still exists.
AppPresence::~AppPresence() {
  *alive_ = false;
  if (watch_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(watch_.get());
}

void AppPresence::launch() {
  applyPolicy();
  // The fallback menu is installed only when the hooks report that no main menu exists.
  if (hooks_.hasMainMenu && !hooks_.hasMainMenu() && hooks_.installMainMenu) hooks_.installMainMenu();
  if (!watch_ && QCoreApplication::instance()) {
    watch_ = std::make_unique<WindowWatch>(*this);
    QCoreApplication::instance()->installEventFilter(watch_.get());
  }
}

void AppPresence::didFinishLaunching() {
  if (hooks_.setStatusItemVisible) hooks_.setStatusItemVisible(Presence::showsMenuBar(choice_));
  // Read before it is set, so only the very first launch sees false. Every later launch, and a
  // first launch with `openWindowOnFirstRun`, goes through the gate; no `otherwise` is passed, so
  // nothing opens when no person brings the application forward.
  const bool launchedBefore = store_.boolForKey(PresenceRules::hasLaunchedKey);
  store_.set(PresenceRules::hasLaunchedKey, true);
  if (!launchedBefore && !openWindowOnFirstRun) return;
  std::weak_ptr<bool> alive = alive_;
  gate_.whenPersonOpened([this, alive] {
    if (alive.lock() && hooks_.openMainWindow) hooks_.openMainWindow();
  });
}

void AppPresence::windowsChanged() {
  // After the current event: a window that is closing still counts as visible now.
  std::weak_ptr<bool> alive = alive_;
  scheduler_.after(0, [this, alive] {
    if (alive.lock()) applyPolicy();
  });
}

ActivationPolicy AppPresence::policy() const {
  return hooks_.activationPolicy ? hooks_.activationPolicy() : Activation::policy();
}

void AppPresence::applyPolicy() {
  // While the application is hidden, the policy is left as it is.
  if (hooks_.applicationHidden && hooks_.applicationHidden()) return;
  const int windows = hooks_.visibleWindowCount ? hooks_.visibleWindowCount() : countVisibleWindows();
  const ActivationPolicy wanted =
      PresenceRules::wantsRegular(choice_, windows) ? ActivationPolicy::Regular : ActivationPolicy::Accessory;
  // An unchanged policy is not set again, so repeated window events cost nothing.
  if (wanted == policy()) return;
  if (hooks_.setActivationPolicy) hooks_.setActivationPolicy(wanted);
  else Activation::set(wanted);
}

void AppPresence::set(PresenceChoice choice) {
  // Setting the same choice writes nothing and does not run `onChanged`.
  if (choice == choice_) return;
  choice_ = choice;
  store_.set(PresenceRules::key, Presence::raw(choice));
  applyPolicy();
  if (hooks_.setStatusItemVisible) hooks_.setStatusItemVisible(Presence::showsMenuBar(choice));
  for (const auto& fn : onChanged)
    if (fn) fn();
}
