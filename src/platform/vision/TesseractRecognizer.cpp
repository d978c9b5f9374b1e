#include "platform/vision/TesseractRecognizer.h"

#include "core/Log.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace {
std::atomic<bool> missingModelLogged{false};

// Grey levels; a dark window (a call's gallery of tiles) becomes its brightest
// marks in black on white. Tesseract's own threshold splits the dark
// background from the slightly lighter tiles there and loses the names on them.
QImage prepared(const QImage& picture) {
  QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  std::array<qint64, 256> histogram{};
  int brightest = 0;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) {
      ++histogram[row[x]];
      brightest = std::max<int>(brightest, row[x]);
    }
  }
  const qint64 half = qint64(grey.width()) * grey.height() / 2;
  int median = 0;
  for (qint64 seen = 0; median < 255 && (seen += histogram[static_cast<size_t>(median)]) < half;) ++median;
  if (median >= 128) return grey;
  const int threshold = (median + brightest) / 2;
  for (int y = 0; y < grey.height(); ++y) {
    uchar* row = grey.scanLine(y);
    for (int x = 0; x < grey.width(); ++x) row[x] = row[x] > threshold ? 0 : 255;
  }
  return grey;
}
}  // namespace

TesseractRecognizer::TesseractRecognizer() = default;

QStringList TesseractRecognizer::lines(const QImage& picture) const {
  if (picture.isNull()) return {};
  // One thread: a team of OpenMP threads crawls on a loaded machine and
  // starves the call it reads. The limit is a setting of the thread that
  // recognises (a pool thread, not the one that built this), and the
  // environment's limit only counts before the runtime loads; with no active
  // parallel level even tesseract's explicit team sizes run on this thread.
  omp_set_max_active_levels(0);
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0) {
    if (!missingModelLogged.exchange(true))
      NSLog("Quillon: text recognition is not available (tesseract's English model is missing)");
    return {};
  }
  api.SetVariable("debug_file", "/dev/null");
  api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  const QImage grey = prepared(picture);
  api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerLine()));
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
