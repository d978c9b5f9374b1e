#pragma once
#include <QVariant>
#include <optional>
#include <vector>

// Where a conversation PDF's pages break: at the bottom edge of a measured
// element, never right below a second- or third-level heading while
// another break is possible. All in points from the document's top.
namespace PdfPages {
constexpr double pageWidth = 612;   // US Letter
constexpr double pageHeight = 792;
constexpr double margin = 40;
constexpr double printable = pageHeight - 2 * margin;  // 712
constexpr double chunkSpan = 14000;  // the most one rendering of the page covers
constexpr int mostPages = 2000;

struct Element {
  double y = 0;  // its bottom edge
  bool heading = false;
};
struct Cut {
  double top = 0;
  double bottom = 0;
  bool operator==(const Cut&) const = default;
};
struct Measurement {
  double height = 0;
  std::vector<Element> elements;
};

// The measuring script run in the page (CSS pixels).
const QString& measureScript();
// The script's answer: a JSON text of an object whose "h" lies in (0, 2000000);
// only [number, number] entries of "b" count. In CSS pixels, as measured.
std::optional<Measurement> measurement(const QVariant& answer);

std::vector<Cut> cuts(double height, std::vector<Element> elements, double page = printable);
// Runs of cuts rendered in one piece, each spanning at most `chunkSpan`.
std::vector<std::vector<Cut>> chunks(const std::vector<Cut>& cuts);
}  // namespace PdfPages
