#pragma once
#include "docs/PdfPages.h"

#include <QByteArray>
#include <optional>
#include <vector>

// The conversation PDF's pages from the printed bands: each band's page is
// drawn once as a form and shown through one clip per cut, so the output
// stays vector text and each band is rendered only once.
namespace PdfCompose {
struct Band {
  QByteArray pdf;                   // a one-page PDF whose page begins at the band's top
  std::vector<PdfPages::Cut> cuts;  // the band's pages, in document points
};
// One US Letter page per cut, its stretch 40 pt below the top at natural
// size; the file's bytes, or nothing when a band is no usable PDF.
std::optional<QByteArray> compose(const std::vector<Band>& bands);
// The band's page box as "(x, y, width, height)", for the debug log.
QString mediaBox(const QByteArray& pdf);
}  // namespace PdfCompose
