#pragma once
#include <QStringList>

class QImage;

// Text recognition on a picture: the lines of text it shows, top to bottom.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // Empty when nothing is read or recognition is not available. Safe to call
  // from any thread; calls may overlap.
  virtual QStringList lines(const QImage& picture) const = 0;
};
