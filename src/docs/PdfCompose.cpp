/*
 * Builds the final PDF with qpdf. For each band it opens the band's one-page PDF and reads its
 * media box to get s, the band's units per page point. It copies that page into the output once as
 * a form XObject, then adds one US Letter page per cut that clips to the cut's height and places
 * the form so the cut begins below the top margin. The band documents stay open until the writer
 * finishes. Any qpdf exception makes compose return nothing.
 */
#include "docs/PdfCompose.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <list>
#include <memory>
#include <string>

namespace PdfCompose {
namespace {
using PdfPages::Cut;

// Fixed notation with four decimals keeps exponents out of the content stream, since PDF number
// syntax has none.
std::string number(double v) { return QByteArray::number(v, 'f', 4).toStdString(); }

std::unique_ptr<QPDF> open(const QByteArray& pdf) {
  auto in = std::make_unique<QPDF>();
  // Only warnings are silenced; parse errors still throw and are caught by the callers.
  in->setSuppressWarnings(true);
  in->processMemoryFile("band", pdf.constData(), static_cast<size_t>(pdf.size()));
  return in;
}

// Shows the document from cut.top to cut.bottom: the band's point at
// document height C sits at (top of box) − s·(C − T) in the form, and must
// land 40 pt below the page's top.
std::string pageContent(const Cut& cut, double bandTop, const QPDFObjectHandle::Rectangle& box, double s) {
  using namespace PdfPages;
  // Derivation: a band point at document height C sits at ury − s·(C − bandTop) in the form. After
  // the 1/s scale and the ty shift it lands at contentTop − (C − cut.top). Example: with cut
  // 800..1500 and band top 700, C = 800 lands at contentTop and C = 1500 at contentTop − 700, the
  // bottom of the clip rectangle.
  const double shown = cut.bottom - cut.top;
  const double contentTop = pageHeight - margin;
  const double ty = contentTop - box.ury / s + (cut.top - bandTop);
  return "q 0 " + number(contentTop - shown) + " " + number(pageWidth) + " " + number(shown) + " re W n " +
         number(1 / s) + " 0 0 " + number(1 / s) + " " + number(-box.llx / s) + " " + number(ty) + " cm /Fx Do Q\n";
}

void addPage(QPDF& out, const QPDFObjectHandle& form, const std::string& content) {
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Fx", form);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox",
                  QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, PdfPages::pageWidth, PdfPages::pageHeight)));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&out, content));
  // The page is made indirect before it is added, and false appends it after the existing pages.
  QPDFPageDocumentHelper(out).addPage(QPDFPageObjectHelper(out.makeIndirectObject(page)), false);
}
}  // namespace

std::optional<QByteArray> compose(const std::vector<Band>& bands) {
  try {
    QPDF out;
    out.setSuppressWarnings(true);
    out.emptyPDF();
    // The bands' data is read when the output is written: keep them open till then.
    std::list<std::unique_ptr<QPDF>> open_;
    for (const Band& band : bands) {
      if (band.cuts.empty()) continue;
      open_.push_back(open(band.pdf));
      std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*open_.back()).getAllPages();
      // A band whose PDF has no page fails the whole document.
      if (pages.empty()) return std::nullopt;
      const QPDFObjectHandle::Rectangle box = pages.front().getMediaBox().getArrayAsRectangle();
      const double s = (box.urx - box.llx) / PdfPages::pageWidth;
      // Written as !(s > 0) so that a NaN scale is rejected too, along with a zero-height box.
      if (!(s > 0) || !(box.ury - box.lly > 0)) return std::nullopt;
      // The form is copied once per band and shared by all of that band's pages.
      const QPDFObjectHandle form = out.copyForeignObject(pages.front().getFormXObjectForPage());
      // Cut positions are measured from the band's first cut, where the band's PDF page begins.
      for (const Cut& cut : band.cuts) addPage(out, form, pageContent(cut, band.cuts.front().top, box, s));
    }
    QPDFWriter writer(out);
    writer.setOutputMemory();
    // A deterministic ID makes the same pages produce the same bytes.
    writer.setDeterministicID(true);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Width and height are reported as differences of the box corners, not as the corner coordinates.
QString mediaBox(const QByteArray& pdf) {
  try {
    const auto in = open(pdf);
    auto pages = QPDFPageDocumentHelper(*in).getAllPages();
    if (pages.empty()) return QStringLiteral("(none)");
    const auto box = pages.front().getMediaBox().getArrayAsRectangle();
    auto text = [](double v) { return QString::number(v, 'f', 1); };
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(text(box.llx), text(box.lly), text(box.urx - box.llx), text(box.ury - box.lly));
  } catch (const std::exception&) {
    return QStringLiteral("(none)");
  }
}
}  // namespace PdfCompose
