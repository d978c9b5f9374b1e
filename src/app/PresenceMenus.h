#pragma once
#include "app/AppPresence.h"

#include <QColor>
#include <functional>

class QMenu;
class QMenuBar;
class QWidget;

// The presence menu actions: the "Show In" choices, opening the window and
// the settings. Main thread only.
class PresenceMenuTarget {
 public:
  PresenceMenuTarget(AppPresence& presence, std::function<void()> activateApplication);
  // Tag 0 or 1 chooses; any other tag is ignored.
  void pick(int tag);
  void openWindow();
  void openSettings();
  // Puts the check mark on the current choice of a menu about to open.
  void menuNeedsUpdate(QMenu& menu) const;

  // The "Show In" submenu with its two choices, owned by `parent`.
  QMenu* showInMenu(QWidget* parent);
  // The fallback menu bar: application, Edit and Window menus.
  void installMainMenu(QMenuBar& bar);

 private:
  AppPresence& presence_;
  std::function<void()> activate_;
};

// Which label colour reads better on an accent.
namespace PresenceContrast {
double luminance(double r, double g, double b);
bool whiteWins(double luminance);
QColor labelOn(const QColor& ground);
}  // namespace PresenceContrast
