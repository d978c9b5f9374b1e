#include "calls/SnapshotTaker.h"

#include <QFont>
#include <QPainter>
#include <cmath>

QImage SnapshotTaker::drawSlide(const QString& title, double hue) {
  constexpr int height = 360;
  QImage image(640, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(Qt::white);
  QPainter painter(&image);
  double h = std::fmod(hue + 0.53, 1.0);
  if (h < 0) h += 1;
  const QColor accent = QColor::fromHsvF(static_cast<float>(h), 0.55f, 0.45f);
  // Drawn from the bottom-left corner up, as the slide was designed.
  auto rect = [&](int x, int y, int w, int hh) { return QRect(x, height - y - hh, w, hh); };
  painter.fillRect(rect(0, 0, 640, 36), accent);
  for (int x : {40, 240, 440}) painter.fillRect(rect(x, 150, 160, 40), accent);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(26);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(40, height - 300, title);
  font.setPixelSize(16);
  font.setBold(false);
  painter.setFont(font);
  painter.setPen(QColor::fromRgbF(0.25f, 0.25f, 0.25f));
  painter.drawText(40, height - 100, QStringLiteral("Sample row one   Sample row two   Sample row three"));
  return image;
}
