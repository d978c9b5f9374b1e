#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <Qt>
#include <functional>

class QMenu;

// The application's item in the desktop's tray (the menu bar's status item).
// Main thread only. Where the desktop has no tray the item is simply not
// shown; the window and the hot keys still work.
class StatusTray {
 public:
  enum class Click { primary, secondary, middle };
  virtual ~StatusTray() = default;

  // A tray exists to show the item in.
  virtual bool available() const = 0;
  // The item's picture; `template` pictures are drawn in black and tinted
  // here for the tray, as a menu bar tints template images.
  virtual void setImage(const QImage& image, bool isTemplate) = 0;
  virtual bool hasImage() const = 0;
  // A small red dot in the picture's top right corner (a permission was
  // lost), kept over later pictures until it is taken off.
  virtual void setMark(bool on) = 0;
  // Where the desktop shows the item (empty when it does not say).
  virtual QRect geometry() const { return {}; }
  virtual QString toolTip() const = 0;
  virtual void setToolTip(const QString& text) = 0;
  virtual void setVisible(bool visible) = 0;
  virtual bool isVisible() const = 0;
  // Drops the menu down at the item (or at the pointer) and returns when it closes.
  virtual void popUpMenu(QMenu& menu) = 0;
  // The item's own menu, which the desktop drops down on a secondary click
  // (a tray that exports menus shows it its own way); its aboutToShow comes
  // first. Not owned; null takes it away.
  virtual void holdMenu(QMenu* menu) = 0;

  // A click on the item with the keyboard modifiers held at that moment.
  std::function<void(Click, Qt::KeyboardModifiers)> onClicked;
};
