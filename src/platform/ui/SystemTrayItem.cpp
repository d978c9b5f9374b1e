/*
 * Puts the application's status item on a QSystemTrayIcon. `setImage` keeps template pictures
 * recoloured as ink with a rim in `base_`. `show` copies `base_` into `shown_`, draws the red mark
 * on the copy when it is set, and hands the result to the icon. Tray activations become `Click`
 * values for `onClicked`.
 */
#include "platform/ui/SystemTrayItem.h"

#include "core/Log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>

SystemTrayItem::SystemTrayItem(QColor ink, QColor rim)
    : icon_(std::make_unique<QSystemTrayIcon>()), ink_(ink), rim_(rim) {
  // Context maps to secondary and MiddleClick to middle. Every other reason, a double click
  // included, counts as primary.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (!onClicked) return;
                     Click click = Click::primary;
                     if (reason == QSystemTrayIcon::Context) click = Click::secondary;
                     else if (reason == QSystemTrayIcon::MiddleClick) click = Click::middle;
                     onClicked(click, QGuiApplication::queryKeyboardModifiers());
                   });
}

SystemTrayItem::~SystemTrayItem() = default;

bool SystemTrayItem::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// SourceIn keeps each pixel's alpha and replaces its colour, so the shape comes out in one flat
// colour.
QImage SystemTrayItem::tinted(const QImage& image, const QColor& color) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), color);
  return out;
}

QImage SystemTrayItem::inkedWithRim(const QImage& image, const QColor& ink, const QColor& rim) {
  // Worked in device pixels; the picture's scale is put back at the end.
  QImage shape = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  shape.setDevicePixelRatio(1);
  const int w = shape.width(), h = shape.height();
  // One point of rim: thinner is lost when the tray scales the picture down.
  const int reach = std::max(1, qRound(image.devicePixelRatio()));
  auto solid = [&shape, w, h](int x, int y) {
    // Pixels under half opacity count as empty, so faint glow gets no rim.
    return x >= 0 && y >= 0 && x < w && y < h && qAlpha(shape.pixel(x, y)) >= 128;
  };
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool near = false;
      // A pixel takes the rim colour when any solid pixel lies within `reach` of it in x and y.
      // The ink is painted over it afterwards, so the rim shows only around the shape.
      for (int dy = -reach; dy <= reach && !near; ++dy)
        for (int dx = -reach; dx <= reach && !near; ++dx) near = solid(x + dx, y + dy);
      if (near) out.setPixel(x, y, rim.rgba());
    }
  QPainter p(&out);
  p.drawImage(0, 0, tinted(shape, ink));
  p.end();
  out.setDevicePixelRatio(image.devicePixelRatio());
  return out;
}

void SystemTrayItem::setImage(const QImage& image, bool isTemplate) {
  hasImage_ = !image.isNull();
  // Pictures that are not templates are shown exactly as given.
  base_ = isTemplate ? inkedWithRim(image, ink_, rim_) : image;
  show();
}

void SystemTrayItem::setMark(bool on) {
  // An unchanged mark skips a needless repaint of the icon.
  if (on == mark_) return;
  mark_ = on;
  show();
}

// The mark is drawn on a fresh copy of the picture each time, so it never doubles.
void SystemTrayItem::show() {
  shown_ = base_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (mark_ && !shown_.isNull()) {
    shown_.setDevicePixelRatio(base_.devicePixelRatio());
    // The width is in points: 44 device pixels at ratio 2 give 22, so the dot starts at x = 16.
    const qreal w = shown_.width() / shown_.devicePixelRatio();
    QPainter p(&shown_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 59, 48));
    p.drawEllipse(QRectF(w - 5 - 1, 2, 5, 5));  // 5 points across, 1 in from the right, 2 down from the top
  }
  icon_->setIcon(QIcon(QPixmap::fromImage(shown_)));
}

QString SystemTrayItem::toolTip() const { return icon_->toolTip(); }

void SystemTrayItem::setToolTip(const QString& text) { icon_->setToolTip(text); }

void SystemTrayItem::setVisible(bool visible) {
  wantVisible_ = visible;
  // The missing tray is logged only once for each item.
  if (visible && !available() && !noTrayLogged_) {
    noTrayLogged_ = true;
    NSLog("Quillon: no system tray on this desktop; the status item stays hidden (the window and hot keys still work)");
  }
  // Shown even without a tray now: Qt puts it in place when a tray appears.
  icon_->setVisible(visible);
}

void SystemTrayItem::holdMenu(QMenu* menu) { icon_->setContextMenu(menu); }

QMenu* SystemTrayItem::heldMenu() const { return icon_->contextMenu(); }

QRect SystemTrayItem::geometry() const { return icon_->geometry(); }

void SystemTrayItem::popUpMenu(QMenu& menu) {
  const QRect at = icon_->geometry();
  // The menu drops below the item when the tray reports where it is, otherwise at the pointer.
  menu.exec(at.isValid() ? at.bottomLeft() : QCursor::pos());
}
