/*
 * Cuts lines that waited for the charger into batches for the Remember pass, and drops waiting
 * lines the day file no longer holds or a confidential span covers. A waiting line is matched to a
 * day-file line by a key made of its time and its text.
 */
#include "dayrecord/DeferredRemember.h"

#include "dayrecord/DayMemory.h"

#include <QLocale>
#include <QSet>

namespace {
// The shortest round-trip form gives equal doubles the same string, so a time of 12.5 with text
// "hi" always keys as "12.5|hi".
QString key(const DayLine& line) {
  return QString::number(line.t, 'g', QLocale::FloatingPointShortest) + QLatin1Char('|') + line.text;
}
}  // namespace

namespace DeferredRemember {
int nextBatch(const std::vector<DayLine>& lines, double maxSeconds, int maxChars,
              const std::function<QString(double)>& dayOf) {
  if (lines.empty()) return 0;
  const double t0 = lines.front().t;
  const QString day = dayOf(t0);
  int total = DayMemory::characterCount(lines.front().text);
  size_t n = 1;
  for (; n < lines.size(); ++n) {
    const DayLine& l = lines[n];
    total += DayMemory::characterCount(l.text);
    // The line that crosses a limit is not taken. With maxChars 100 and lines of 60, 30 and 20
    // characters, the totals are 60, 90 and 110, so the loop stops at n = 2 and the batch holds
    // two lines; the first line is always taken, even alone over the limit.
    if (dayOf(l.t) != day || l.t - t0 >= maxSeconds || total > maxChars) break;
  }
  return static_cast<int>(n);
}

std::vector<DayLine> stillThere(const std::vector<DayLine>& waiting, const std::vector<DayLine>& dayFile,
                                const std::function<bool(double t)>& confidential) {
  QSet<QString> present;
  for (const DayLine& l : dayFile) present.insert(key(l));
  std::vector<DayLine> kept;
  for (const DayLine& l : waiting)
    if (present.contains(key(l)) && !(confidential && confidential(l.t))) kept.push_back(l);
  return kept;
}
}  // namespace DeferredRemember
