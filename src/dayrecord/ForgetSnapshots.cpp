// Slide snapshots of a forgotten span go as well (the images and their
// thumbnails; the day's index keeps its lines).
#include "core/Files.h"
#include "dayrecord/DayMemory.h"
#include "segments/SegmentZones.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

void DayMemory::removeSnapshots(const QString& root, double from, double to) {
  // The first hyphen followed by six digits is read as three two-digit groups.
  static const QRegularExpression taken(QStringLiteral("-([0-9]{2})([0-9]{2})([0-9]{2})"));
  QStringList days;
  // Only the days of the span's start, end and midpoint are scanned, and each is scanned once.
  for (double t : {from, to, (from + to) / 2})
    if (const QString d = dayName(t); !days.contains(d)) days << d;
  for (const QString& day : days) {
    const QString folder = root + QStringLiteral("/Snapshots/") + day;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
      const QRegularExpressionMatch m = taken.match(name);
      if (!m.hasMatch()) continue;
      // Builds "<day>_HH-MM-SS" and reads it in the system time zone. A name that does not parse
      // is skipped. The span test includes both ends.
      const QString stamp = day + QLatin1Char('_') + m.captured(1) + QLatin1Char('-') + m.captured(2) +
                            QLatin1Char('-') + m.captured(3);
      const auto t = SegmentZones::moment(stamp, QTimeZone::systemTimeZone());
      if (t && from <= *t && *t <= to) Files::removeInside(root, folder + QLatin1Char('/') + name);
    }
  }
}
