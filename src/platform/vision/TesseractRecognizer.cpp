#include "platform/vision/TesseractRecognizer.h"

#include "core/Log.h"

#include <QImage>
#include <atomic>
#include <memory>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace {
std::atomic<bool> missingModelLogged{false};
}

TesseractRecognizer::TesseractRecognizer() {
  // The thread limit can only come from the environment before the OpenMP
  // runtime loads; no active parallel level gives the same one thread.
  omp_set_max_active_levels(0);
}

QStringList TesseractRecognizer::lines(const QImage& picture) const {
  if (picture.isNull()) return {};
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0) {
    if (!missingModelLogged.exchange(true))
      NSLog("Quillon: text recognition is not available (tesseract's English model is missing)");
    return {};
  }
  api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, static_cast<int>(rgb.bytesPerLine()));
  if (api.Recognize(nullptr) != 0) return {};
  QStringList out;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return out;
  do {
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
    if (!text) continue;
    const QString line = QString::fromUtf8(text.get()).trimmed();
    if (!line.isEmpty()) out << line;
  } while (it->Next(tesseract::RIL_TEXTLINE));
  api.End();
  return out;
}
