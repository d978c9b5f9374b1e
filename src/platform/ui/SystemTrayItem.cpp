#include "platform/ui/SystemTrayItem.h"

#include "core/Log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

SystemTrayItem::SystemTrayItem(QColor templateTint) : icon_(std::make_unique<QSystemTrayIcon>()), tint_(templateTint) {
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

QImage SystemTrayItem::tinted(const QImage& image, const QColor& color) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), color);
  return out;
}

void SystemTrayItem::setImage(const QImage& image, bool isTemplate) {
  hasImage_ = !image.isNull();
  icon_->setIcon(QIcon(QPixmap::fromImage(isTemplate ? tinted(image, tint_) : image)));
}

QString SystemTrayItem::toolTip() const { return icon_->toolTip(); }

void SystemTrayItem::setToolTip(const QString& text) { icon_->setToolTip(text); }

void SystemTrayItem::setVisible(bool visible) {
  wantVisible_ = visible;
  if (visible && !available() && !noTrayLogged_) {
    noTrayLogged_ = true;
    NSLog("Quillon: no system tray on this desktop; the status item stays hidden (the window and hot keys still work)");
  }
  // Shown even without a tray now: Qt puts it in place when a tray appears.
  icon_->setVisible(visible);
}

void SystemTrayItem::popUpMenu(QMenu& menu) {
  const QRect at = icon_->geometry();
  menu.exec(at.isValid() ? at.bottomLeft() : QCursor::pos());
}
