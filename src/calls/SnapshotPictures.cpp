/*
 * Static helpers that turn a captured window picture into the judge's thumbnail, its recognised
 * text and a PNG file, plus a drawn fixture slide. They touch no taker state, which lets the taker
 * run the first three in pool work.
 */
#include "calls/SnapshotTaker.h"
#include "core/Files.h"
#include "platform/vision/TextRecognizer.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <cmath>
#include <cstring>

QByteArray SnapshotTaker::thumbnail(const QImage& picture) {
  constexpr int w = SnapshotFrame::thumbWidth;
  constexpr int h = SnapshotFrame::thumbHeight;
  // All zeros are returned for a null picture or a failed scale, so the judge always gets a
  // full-size thumbnail.
  QByteArray thumb(w * h, 0);
  if (picture.isNull()) return thumb;
  const QImage grey =
      picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
  if (grey.size() != QSize(w, h)) return thumb;
  // Rows are copied one at a time from each scanline start, because an image's line stride can be
  // wider than its width.
  for (int y = 0; y < h; ++y) std::memcpy(thumb.data() + y * w, grey.constScanLine(y), w);
  return thumb;
}

QString SnapshotTaker::readText(const QImage& picture, const TextRecognizer& text) {
  return text.lines(picture).join(QLatin1Char('\n'));
}

bool SnapshotTaker::writePNG(const QImage& picture, const QString& path) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The PNG is encoded into memory first, so a failed encode writes nothing and the file only ever
  // appears whole.
  if (picture.isNull() || !picture.save(&buffer, "PNG")) return false;
  return Files::writeAtomically(path, png);
}

QImage SnapshotTaker::drawSlide(const QString& title, double hue) {
  constexpr int height = 360;
  QImage image(640, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(Qt::white);
  QPainter painter(&image);
  // fmod keeps the sign of its first argument: hue 0.7 gives 0.23, while hue -0.8 gives -0.27,
  // which is lifted to 0.73.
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
