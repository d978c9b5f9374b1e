// Old days: which have passed the retention cutoff and which stretches of
// them lie outside every kept meeting, the removal of a day's files, and
// whether the audio of a moment is on disk yet.
#include "core/DayNames.h"
#include "core/Files.h"
#include "dayrecord/DayMemory.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <set>

namespace {
constexpr double keptMargin = 1;       // a kept meeting keeps this much on either side
constexpr double settledAfter = 5;     // a segment written this long past t holds t
constexpr double untouchedFor = 60;    // a segment untouched this long is finished
const QString liveSuffix = QStringLiteral(" 000000 Always On");
const QStringList dayFolders{QStringLiteral("Transcripts"), QStringLiteral("Remember"), QStringLiteral("Daily")};

std::optional<QDate> dayDate(const QString& name) {
  const QDate date = QDate::fromString(name, QStringLiteral("yyyy-MM-dd"));
  return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::set<QString> knownDays(const QString& root, const QString& liveDir) {
  std::set<QString> days;
  for (const QString& folder : dayFolders)
    for (const QString& name : QDir(root + QLatin1Char('/') + folder).entryList(QDir::Files | QDir::Hidden))
      if (DayMemory::isDayNamed(name)) days.insert(name.left(10));
  for (const QString& name : QDir(liveDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (name.endsWith(liveSuffix) && dayDate(name.left(10))) days.insert(name.left(10));
  return days;
}

// The day's stretches outside the kept spans, each kept span widened by the margin.
std::vector<DayMemory::Span> freeSpans(double start, double end, std::vector<DayMemory::Span> kept) {
  const double last = end - 0.001;
  std::erase_if(kept, [&](const DayMemory::Span& s) { return !(s.from <= last && s.to >= start); });
  std::stable_sort(kept.begin(), kept.end(), [](const DayMemory::Span& a, const DayMemory::Span& b) { return a.from < b.from; });
  std::vector<DayMemory::Span> out;
  double cursor = start;
  for (const DayMemory::Span& s : kept) {
    if (cursor < s.from - keptMargin) out.push_back({cursor, s.from - keptMargin});
    cursor = std::max(cursor, s.to + keptMargin);
  }
  if (cursor < last) out.push_back({cursor, last});
  return out;
}

std::optional<double> modified(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || !info.lastModified().isValid()) return std::nullopt;
  return static_cast<double>(info.lastModified().toMSecsSinceEpoch()) / 1000.0;
}
}  // namespace

bool DayMemory::isDayNamed(const QString& name) {
  return name.size() >= 12 && name.at(10) == QLatin1Char('.') && dayDate(name.left(10)).has_value();
}

std::optional<std::vector<DayMemory::ExpiredDay>> DayMemory::expiredDays(const QString& root, double cutoff,
                                                                          const QString& liveDir) {
  const auto kept = keptMeetingSpans(root);
  if (!kept) return std::nullopt;  // nothing expires while the kept meetings are unknown
  std::vector<ExpiredDay> out;
  for (const QString& day : knownDays(root, liveDir)) {
    const auto date = dayDate(day);
    if (!date) continue;
    const double start = DayNames::parseDay(day);
    // The next calendar day's start: a day of 23 or 25 hours is measured as it is.
    const double end = DayNames::parseDay(date->addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
    if (std::isnan(start) || std::isnan(end) || end > cutoff) continue;
    out.push_back({day, freeSpans(start, end, *kept)});
  }
  return out;
}

void DayMemory::removeDay(const QString& root, const QString& day, const QString& liveDir) {
  for (const QString& folder : dayFolders) {
    const QString dir = root + QLatin1Char('/') + folder;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
      if (isDayNamed(name) && name.left(10) == day) Files::removeInside(root, dir + QLatin1Char('/') + name);
  }
  if (!liveDir.isEmpty() && !day.isEmpty()) Files::removeInside(liveDir, liveDir + QLatin1Char('/') + day + liveSuffix);
}

bool DayMemory::audioWritten(const QString& root, double t) {
  return audioWritten(root, t, static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

bool DayMemory::audioWritten(const QString& root, double t, double now) {
  std::vector<std::pair<double, QString>> segments;
  for (const QString& name : QDir(root).entryList(QDir::Files | QDir::Hidden))
    if (name.endsWith(QStringLiteral(".aac")))
      if (const auto start = segmentStart(name)) segments.emplace_back(*start, name);
  std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const auto after = std::upper_bound(segments.begin(), segments.end(), t,
                                      [](double v, const auto& s) { return v < s.first; });
  if (after == segments.begin()) return true;  // nothing recorded then: nothing to wait for
  if (after != segments.end()) return true;    // the encoder has moved on to a later segment
  const double written = modified(root + QLatin1Char('/') + std::prev(after)->second).value_or(0);
  return written >= t + settledAfter || now - written > untouchedFor;
}
