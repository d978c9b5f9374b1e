#pragma once
#include <QImage>
#include <QString>

// Pictures of a meeting window's slides.
class SnapshotTaker {
 public:
  // A 640 x 360 fixture slide: a title, a coloured band and boxes, one row of
  // small text. `hue` shifts the colour.
  static QImage drawSlide(const QString& title, double hue);
};
