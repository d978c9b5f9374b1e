#pragma once
#include <QJsonArray>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

// The settings page's icon and halo choices with their thumbnails (base64
// PNG), made on first use and then kept for the life of the process.
class IconThumbs {
 public:
  explicit IconThumbs(std::function<QString()> iconsDir) : iconsDir_(std::move(iconsDir)) {}
  // One {"key", "label", "thumb"} per choice, in list order; "" where no picture.
  QJsonArray iconsForUI();
  QJsonArray haloStylesForUI();
  // One halo style drawn white on a dark plate; "" when it cannot be encoded.
  static QString renderHaloThumb(const QString& style);

 private:
  std::function<QString()> iconsDir_;
  std::optional<QMap<QString, QString>> iconThumbs_;
  std::optional<QMap<QString, QString>> haloThumbs_;
};
