#pragma once
#include "core/Settings.h"
#include "platform/ui/StatusTray.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QPainter;

// The microphone glyph, drawn in a 20 × 18 point space with the origin at
// the bottom left, with an optional halo in one of five styles ("A" to "E").
void drawMicGlyph(QPainter& painter, bool halo, const QString& style, const QColor& color);
// A template picture (black on clear) of the glyph, at `scale` pixels a point.
QImage micGlyph(bool halo, const QString& style, qreal scale = 2.0);

// The application's tray item: a plain click toggles the menu popover, a
// secondary click or a Control-click drops down the status menu. The tray
// holds the menu (desktops that export tray menus show it themselves); it
// is filled afresh each time it is about to show. Main thread.
class StatusItem {
 public:
  struct Hooks {
    std::function<void()> toggleMenuPopover;
    std::function<void(QMenu&)> fillStatusMenu;
    std::function<void()> refreshStatus;
  };
  static constexpr char positionKey[] = "NSStatusItem Preferred Position quillon.menubar";
  static constexpr char legacyPositionKey[] = "NSStatusItem Preferred Position Item-0";

  // Settles the remembered position before the item exists: a position the
  // owner gave it stays; a fresh installation starts at 300.
  static void seedPreferredPosition(UserDefaults& d);

  StatusItem(StatusTray& tray, Hooks hooks);
  ~StatusItem();
  void setupStatusItem();
  void statusClicked(StatusTray::Click click, Qt::KeyboardModifiers modifiers);
  void showStatusMenu();
  StatusTray& tray() { return tray_; }
  // The menu the tray holds (null before setupStatusItem).
  QMenu* menu() const { return menu_.get(); }

 private:
  StatusTray& tray_;
  Hooks hooks_;
  bool configured_ = false;
  std::unique_ptr<QMenu> menu_;
};
