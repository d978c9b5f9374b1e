/*
 * Builds Qt menus for the presence choice and a fallback menu bar, and picks a label colour for an
 * accent. Each choice action stores its raw value in a dynamic property under kTag. On
 * aboutToShow, menuNeedsUpdate reads that value back to move the check mark, and pick maps a raw
 * value back through Presence::fromRaw. PresenceContrast compares an accent's relative luminance
 * against black and white using the sRGB luminance and contrast-ratio formulas.
 */
#include "app/PresenceMenus.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <algorithm>
#include <cmath>

namespace {
constexpr char kTag[] = "presenceTag";

// The action belongs to the menu, and the connection uses the action as its context, so the
// connection ends with the action. An empty `fn` makes a triggered action do nothing.
QAction* entry(QMenu* menu, const QString& title, std::function<void()> fn, const QKeySequence& key = {}) {
  QAction* action = menu->addAction(title);
  if (!key.isEmpty()) action->setShortcut(key);
  QObject::connect(action, &QAction::triggered, action, [fn = std::move(fn)] {
    if (fn) fn();
  });
  return action;
}

QWidget* activeWindow() { return QApplication::activeWindow(); }
}  // namespace

PresenceMenuTarget::PresenceMenuTarget(AppPresence& presence, std::function<void()> activateApplication)
    : presence_(presence), activate_(std::move(activateApplication)) {}

void PresenceMenuTarget::pick(int tag) {
  // A tag that fromRaw cannot map leaves the choice unchanged.
  if (const auto choice = Presence::fromRaw(tag)) presence_.set(*choice);
}

void PresenceMenuTarget::openWindow() {
  presence_.openMainWindow();
  presence_.applyPolicy();
  if (activate_) activate_();
}

void PresenceMenuTarget::openSettings() {
  presence_.openSettings();
  if (activate_) activate_();
}

void PresenceMenuTarget::menuNeedsUpdate(QMenu& menu) const {
  for (QAction* action : menu.actions()) {
    const QVariant tag = action->property(kTag);
    // Untagged actions are skipped, so only the choice items get their check state changed.
    if (tag.isValid()) action->setChecked(tag.toInt() == Presence::raw(presence_.choice()));
  }
}

QMenu* PresenceMenuTarget::showInMenu(QWidget* parent) {
  auto* menu = new QMenu(QStringLiteral("Show In"), parent);
  for (PresenceChoice choice : {PresenceChoice::menuBar, PresenceChoice::dockOnly}) {
    QAction* action = menu->addAction(Presence::title(choice));
    action->setCheckable(true);
    action->setProperty(kTag, Presence::raw(choice));
    action->setChecked(choice == presence_.choice());
    // The lambda captures `this`, so the target must outlive the menu. The menu is the
    // connection's context.
    QObject::connect(action, &QAction::triggered, menu, [this, choice] { pick(Presence::raw(choice)); });
  }
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { menuNeedsUpdate(*menu); });
  return menu;
}

void PresenceMenuTarget::installMainMenu(QMenuBar& bar) {
  // Clearing first means installing again replaces the menus instead of adding a second set.
  bar.clear();
  const QString name = presence_.appName;
  QMenu* app = bar.addMenu(name);
  entry(app, QStringLiteral("About ") + name, [name] { QMessageBox::about(activeWindow(), name, name); });
  app->addSeparator();
  entry(app, QStringLiteral("Settings…"), [this] { openSettings(); }, QKeySequence(Qt::CTRL | Qt::Key_Comma));
  app->addMenu(showInMenu(app));
  app->addSeparator();
  entry(app, QStringLiteral("Hide ") + name, [] {
    if (QWidget* w = activeWindow()) w->hide();
  }, QKeySequence(Qt::CTRL | Qt::Key_H));
  entry(app, QStringLiteral("Hide Others"), {}, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H));
  entry(app, QStringLiteral("Show All"), {});
  app->addSeparator();
  entry(app, QStringLiteral("Quit ") + name, [] { QCoreApplication::quit(); }, QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* edit = bar.addMenu(QStringLiteral("Edit"));
  const std::pair<const char*, QKeySequence> editItems[] = {
      {"Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)}, {"Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
      {nullptr, {}},
      {"Cut", QKeySequence(Qt::CTRL | Qt::Key_X)},  {"Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"Paste", QKeySequence(Qt::CTRL | Qt::Key_V)}, {"Select All", QKeySequence(Qt::CTRL | Qt::Key_A)}};
  // An entry with a null title stands for a separator.
  for (const auto& [title, key] : editItems) {
    if (!title) edit->addSeparator();
    else entry(edit, QString::fromLatin1(title), {}, key);
  }

  QMenu* window = bar.addMenu(QStringLiteral("Window"));
  entry(window, QStringLiteral("Minimize"), [] {
    if (QWidget* w = activeWindow()) w->showMinimized();
  }, QKeySequence(Qt::CTRL | Qt::Key_M));
  entry(window, QStringLiteral("Zoom"), [] {
    if (QWidget* w = activeWindow()) w->isMaximized() ? w->showNormal() : w->showMaximized();
  });
  entry(window, QStringLiteral("Close"), [] {
    if (QWidget* w = activeWindow()) w->close();
  }, QKeySequence(Qt::CTRL | Qt::Key_W));
  window->addSeparator();
  entry(window, QStringLiteral("Open ") + name, [this] { openWindow(); });
}

namespace PresenceContrast {
double luminance(double r, double g, double b) {
  // Converts an sRGB channel to linear light. Mid grey 0.5 becomes about 0.214, and so does its
  // luminance, since the three weights sum to 1.
  auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
bool whiteWins(double l) {
  auto contrast = [](double x, double y) { return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05); };
  // For luminance 0.214, contrast with black is 0.264/0.05 ≈ 5.3 and with white 1.05/0.264 ≈ 4.0,
  // so black wins. A tie goes to white.
  return contrast(l, 0) <= contrast(1, l);
}
QColor labelOn(const QColor& ground) {
  const QColor rgb = ground.toRgb();
  // A colour that cannot convert to RGB gets a white label.
  if (!rgb.isValid()) return Qt::white;
  return whiteWins(luminance(rgb.redF(), rgb.greenF(), rgb.blueF())) ? QColor(Qt::white) : QColor(Qt::black);
}
}  // namespace PresenceContrast
