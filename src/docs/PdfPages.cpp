/*
 * Measures a rendered conversation page and turns its height into page-sized cuts. The script runs
 * in the page and reports the document height and each listed element's bottom edge. measurement()
 * parses that answer, cuts() picks a break for each page, and chunks() groups consecutive cuts
 * into runs that are rendered together. The steps go in that order, and each one feeds the next.
 */
#include "docs/PdfPages.h"

#include "core/Json.h"

#include <QJsonArray>
#include <algorithm>

namespace PdfPages {
const QString& measureScript() {
  // Bottoms are shifted by window.scrollY so they count from the document's top whatever the
  // scroll position; the second number is 1 only for H2 and H3.
  static const QString script = QStringLiteral(
      "(function(){var r=[];document.querySelectorAll('h1,.meta,.people,.bar,h2,h3,li,.step,.para,p,footer')."
      "forEach(function(e){\n"
      "  var b=e.getBoundingClientRect();r.push([b.bottom+window.scrollY,/^H[23]$/.test(e.tagName)?1:0]);});\n"
      "  return JSON.stringify({h:Math.ceil(document.documentElement.scrollHeight),b:r});})()");
  return script;
}

std::optional<Measurement> measurement(const QVariant& answer) {
  if (answer.typeId() != QMetaType::QString) return std::nullopt;
  const auto object = Json::decodeObject(answer.toString().toUtf8());
  if (!object) return std::nullopt;
  const QJsonValue h = object->value(QStringLiteral("h"));
  // Anything but a number strictly between 0 and 2000000 rejects the whole answer.
  if (!h.isDouble() || !(h.toDouble() > 0) || !(h.toDouble() < 2000000)) return std::nullopt;
  Measurement m{h.toDouble(), {}};
  for (const QJsonValue& entry : object->value(QStringLiteral("b")).toArray()) {
    const QJsonArray pair = entry.toArray();
    // A malformed entry is skipped rather than failing the measurement.
    if (pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble()) continue;
    m.elements.push_back({pair[0].toDouble(), static_cast<long long>(pair[1].toDouble()) == 1});
  }
  return m;
}

std::vector<Cut> cuts(double height, std::vector<Element> elements, double page) {
  // Sorted by bottom edge so the search below can stop at the first element past the page's end.
  std::stable_sort(elements.begin(), elements.end(), [](const Element& a, const Element& b) { return a.y < b.y; });
  std::vector<Cut> out;
  // A document half a point tall or less gives no pages.
  if (height - 0.5 <= 0) return out;
  double top = 0;
  // Stops after mostPages cuts even if height remains.
  while (out.size() < static_cast<size_t>(mostPages)) {
    const double full = top + page;
    if (height <= full) {
      out.push_back({top, height});
      break;
    }
    std::optional<double> lastAny, lastText;
    for (const Element& e : elements) {
      // Only elements in the lower 60% of the page are break candidates. With top 0 and page 712,
      // these are bottoms in (284.8, 712].
      if (e.y <= top + 0.4 * page) continue;
      if (e.y > full) break;
      lastAny = e.y;
      if (!e.heading) lastText = e.y;
    }
    // The last plain element wins, so a page never ends right under a heading while a text break
    // exists; otherwise any element, else the full page edge.
    const double bottom = lastText ? *lastText : lastAny ? *lastAny : full;
    out.push_back({top, bottom});
    // Ending within half a point of the height stops here, so no sliver page follows.
    if (!(bottom < height - 0.5)) break;
    top = bottom;
  }
  return out;
}

std::vector<std::vector<Cut>> chunks(const std::vector<Cut>& cuts) {
  std::vector<std::vector<Cut>> out(1);
  for (const Cut& cut : cuts) {
    // A cut opens a new run when the run's first top to this cut's bottom would exceed chunkSpan;
    // a single taller cut still gets a run of its own. Empty input gives one empty run.
    if (!out.back().empty() && cut.bottom - out.back().front().top > chunkSpan) out.emplace_back();
    out.back().push_back(cut);
  }
  return out;
}
}  // namespace PdfPages
