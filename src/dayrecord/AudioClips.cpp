// Kept clips of the day record.
#include "dayrecord/DayMemory.h"
#include "segments/SegmentZones.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <cmath>

void DayMemory::adoptOlderClip(const QString& into, const QString& root, double from, const QString& ext) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const double t = std::floor(from);
  const QString dotExt = QLatin1Char('.') + ext;
  const QString older = SegmentZones::stamp(t, zone) + dotExt;
  const QString current = SegmentZones::offsetStamp(t, zone) + dotExt;
  // Where the wall clock repeats (clocks going back) the older name proves neither moment.
  for (int d = -7200; d <= 7200; d += 900)
    if (d != 0 && SegmentZones::stamp(t + d, zone) + dotExt == older) return;
  if (older == current) return;
  const QString olderPath = into + QLatin1Char('/') + older;
  const QString currentPath = into + QLatin1Char('/') + current;
  if (!QFileInfo::exists(olderPath) || QFileInfo::exists(currentPath) || segmentStart(older) != t) return;

  const QString titles = root + QStringLiteral("/.organized/");
  const QString olderTitle = titles + older + QStringLiteral(".json");
  const QString currentTitle = titles + current + QStringLiteral(".json");
  const bool titled = QFileInfo::exists(olderTitle);
  if (titled) {
    if (QFileInfo::exists(currentTitle)) QFile::rename(currentTitle, currentTitle + QStringLiteral(".stale"));
    if (!QFile::rename(olderTitle, currentTitle)) return;
  }
  if (!QFile::rename(olderPath, currentPath) && titled)
    QFile::rename(currentTitle, olderTitle);  // the title stays with the clip that kept its name
}
