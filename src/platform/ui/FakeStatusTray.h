#pragma once
#include "platform/ui/StatusTray.h"

#include <QMenu>
#include <functional>

class FakeStatusTray final : public StatusTray {
 public:
  bool trayAvailable = true;
  bool available() const override { return trayAvailable; }
  void setImage(const QImage& picture, bool isTemplate) override {
    image = picture;
    templateImage = isTemplate;
    ++imageSets;
  }
  bool hasImage() const override { return !image.isNull(); }
  void setMark(bool on) override { marked = on; }
  QRect geometry() const override { return place; }
  QString toolTip() const override { return tip; }
  void setToolTip(const QString& text) override {
    tip = text;
    ++toolTipSets;
  }
  void setVisible(bool v) override { visible = v; }
  bool isVisible() const override { return visible; }
  void popUpMenu(QMenu& menu) override {
    ++menuPopUps;
    Q_EMIT menu.aboutToShow();
    if (onMenu) onMenu(menu);
  }
  void holdMenu(QMenu* menu) override { held = menu; }
  // As a desktop does: a secondary click drops the held menu down, and the
  // item hears the click as well.
  void click(Click c, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (c == Click::secondary && held) popUpMenu(*held);
    if (onClicked) onClicked(c, mods);
  }

  QImage image;
  bool templateImage = false;
  bool marked = false;
  QRect place;
  int imageSets = 0;
  QString tip;
  int toolTipSets = 0;
  bool visible = false;
  int menuPopUps = 0;
  QMenu* held = nullptr;
  std::function<void(QMenu&)> onMenu;  // sees the menu while it is open
};
