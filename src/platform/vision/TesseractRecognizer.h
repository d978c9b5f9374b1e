#pragma once
#include "platform/vision/TextRecognizer.h"

// Tesseract with the English model, in sparse-text segmentation: the default
// page layout joins a row of name tiles into one line. Recognition runs on
// the calling thread alone, whichever thread calls (OpenMP's parallel
// regions are turned off on it before each use): on a loaded machine its own threads made a 1600 x 900 gallery
// take minutes instead of two seconds.
class TesseractRecognizer final : public TextRecognizer {
 public:
  TesseractRecognizer();
  // Any thread.
  QStringList lines(const QImage& picture) const override;
};
