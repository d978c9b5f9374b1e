#include "app/StatusItem.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {
// Gradient halo: the colour at `alpha` in the middle fading to clear at the
// edge, its centre a little below the oval's (glyph y grows upwards).
void gradientHalo(QPainter& p, const QColor& color, qreal alpha, const QRectF& oval) {
  const QPointF centre(oval.center().x(), oval.center().y() - 0.05 * oval.height() / 2);
  QRadialGradient gradient(centre, oval.width() / 2);
  QColor inner = color, outer = color;
  inner.setAlphaF(alpha);
  outer.setAlphaF(0);
  gradient.setColorAt(0, inner);
  gradient.setColorAt(1, outer);
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  p.drawEllipse(oval);
}

QColor withAlpha(QColor c, qreal a) {
  c.setAlphaF(a);
  return c;
}
}  // namespace

void drawMicGlyph(QPainter& p, bool halo, const QString& style, const QColor& color) {
  if (halo) {
    if (style == QLatin1String("B")) {
      p.setPen(QPen(withAlpha(color, 0.9), 1.2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(1.6, 0.6, 16.8, 16.8));
    } else if (style == QLatin1String("C")) {
      gradientHalo(p, color, 0.62, QRectF(3.5, 2, 13, 13));
    } else if (style == QLatin1String("D")) {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(color, 0.17));
      p.drawRoundedRect(QRectF(1.5, 1, 17, 16), 4.5, 4.5);
    } else {
      gradientHalo(p, color, 0.5, QRectF(1, 0, 18, 18));
      if (style == QLatin1String("E")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(14, 13, 3.2, 3.2));
      }
    }
  }
  // Head.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(7.4, 7.7, 5.2, 8.0), 2.6, 2.6);
  // Cradle: from 200° to 340°, counter-clockwise in a y-up space, passing under the head.
  QPen line(color, 1.5, Qt::SolidLine, Qt::RoundCap);
  p.setPen(line);
  p.setBrush(Qt::NoBrush);
  QPainterPath cradle;
  const QRectF circle(10 - 4.8, 9 - 4.8, 9.6, 9.6);
  // QPainterPath angles run counter-clockwise in a y-down space; the
  // painter's transform flips y, so negate the angles.
  cradle.arcMoveTo(circle, -200);
  cradle.arcTo(circle, -200, -140);
  p.drawPath(cradle);
  // Stem and base.
  p.drawLine(QPointF(10, 4.2), QPointF(10, 2.4));
  p.drawLine(QPointF(7, 2.4), QPointF(13, 2.4));
}

QImage micGlyph(bool halo, const QString& style, qreal scale) {
  QImage image(qRound(20 * scale), qRound(18 * scale), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(scale);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Glyph points have their origin at the bottom left.
  p.translate(0, 18);
  p.scale(1, -1);
  drawMicGlyph(p, halo, style, Qt::black);
  return image;
}

void StatusItem::seedPreferredPosition(UserDefaults& d) {
  const QString key = QString::fromLatin1(positionKey);
  if (d.contains(key)) return;
  if (const auto legacy = d.object(QString::fromLatin1(legacyPositionKey))) d.set(key, *legacy);
  else d.set(key, 300);
}

StatusItem::StatusItem(StatusTray& tray, Hooks hooks) : tray_(tray), hooks_(std::move(hooks)) {}

StatusItem::~StatusItem() {
  if (menu_) tray_.holdMenu(nullptr);
}

void StatusItem::setupStatusItem() {
  if (!configured_) {
    configured_ = true;
    tray_.onClicked = [this](StatusTray::Click click, Qt::KeyboardModifiers mods) { statusClicked(click, mods); };
    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
      if (hooks_.fillStatusMenu) hooks_.fillStatusMenu(*menu_);
    });
    tray_.holdMenu(menu_.get());
  }
  if (hooks_.refreshStatus) hooks_.refreshStatus();
}

void StatusItem::statusClicked(StatusTray::Click click, Qt::KeyboardModifiers modifiers) {
  if (click == StatusTray::Click::secondary) return;  // the tray drops its menu down itself
  if (modifiers.testFlag(Qt::ControlModifier)) showStatusMenu();
  else if (hooks_.toggleMenuPopover) hooks_.toggleMenuPopover();
}

void StatusItem::showStatusMenu() {
  if (menu_) tray_.popUpMenu(*menu_);
}
