/*
 * Builds the settings page's icon and halo choice lists as JSON rows, each carrying a base64 PNG
 * thumbnail. Icon thumbnails are read from "<key>.png" in the folder iconsDir_ answers. Halo
 * thumbnails are drawn by renderHaloThumb. Each map is filled on the first call only.
 */
#include "app/IconThumbs.h"

#include "app/Icons.h"
#include "app/StatusItem.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

namespace {
// Walks the choice list, not the map, so row order and count follow the list; QMap::value answers
// an empty string for a key with no thumbnail.
QJsonArray rows(const Icons::Choices& list, const QMap<QString, QString>& thumbs) {
  QJsonArray out;
  for (const auto& [key, label] : list)
    out.append(QJsonObject{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("thumb"), thumbs.value(key)}});
  return out;
}
}  // namespace

QJsonArray IconThumbs::iconsForUI() {
  if (!iconThumbs_) {
    // Emplacing before the loop marks the cache built even when every file fails, so unreadable
    // files are not tried again on later calls.
    iconThumbs_.emplace();
    for (const auto& [key, label] : Icons::kIcons()) {
      QFile file(iconsDir_() + QLatin1Char('/') + key + QStringLiteral(".png"));
      if (file.open(QIODevice::ReadOnly)) iconThumbs_->insert(key, QString::fromLatin1(file.readAll().toBase64()));
    }
  }
  return rows(Icons::kIcons(), *iconThumbs_);
}

QJsonArray IconThumbs::haloStylesForUI() {
  if (!haloThumbs_) {
    haloThumbs_.emplace();
    for (const auto& [key, label] : Icons::kHaloStyles()) haloThumbs_->insert(key, renderHaloThumb(key));
  }
  return rows(Icons::kHaloStyles(), *haloThumbs_);
}

QString IconThumbs::renderHaloThumb(const QString& style) {
  QImage image(68, 63, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath plate;
  plate.addRoundedRect(QRectF(0, 0, 68, 63.2), 7, 7);
  p.fillPath(plate, QColor::fromRgbF(0.17f, 0.17f, 0.17f));
  p.save();
  // Glyph points have their origin at the bottom left; the 20 x 18 glyph,
  // scaled 2.4 times, lies centred on the plate.
  p.translate(0, 63.2);
  p.scale(1, -1);
  // Centres the scaled glyph: (68 − 20 × 2.4) / 2 = 10 across and (63.2 − 18 × 2.4) / 2 = 10 up,
  // in plate units before the 2.4 scale applies.
  p.translate((68 - 20 * 2.4) / 2, (63.2 - 18 * 2.4) / 2);
  p.scale(2.4, 2.4);
  drawMicGlyph(p, true, style, Qt::white);
  p.restore();
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
  return QString::fromLatin1(bytes.toBase64());
}
