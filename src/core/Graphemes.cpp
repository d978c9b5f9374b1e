/*
 * Both walk a grapheme boundary finder: count tallies the boundaries past the start, and left
 * advances one boundary per wanted character and cuts there.
 */
#include "core/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {
int count(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int n = 0;
  while (finder.toNextBoundary() != -1) ++n;
  return n;
}

QString left(const QString& text, int characters) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (int n = 0; n < characters; ++n)
    if (finder.toNextBoundary() < 0) return text;
  return text.left(finder.position());
}
}  // namespace Graphemes
