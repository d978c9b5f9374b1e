/*
 * Formats and parses local calendar times through localtime_r and mktime, calling tzset first so a
 * changed TZ takes effect. A time outside the readable range gives empty text, NaN or a zero
 * offset instead of being converted. refreshZone bumps an atomic counter that callers can compare.
 */
#include "core/DayNames.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>

namespace {
// Nothing for a time outside the readable years: converting it to time_t,
// or its year to int, would be undefined.
std::optional<std::tm> localParts(double t) {
  if (!DayNames::readable(t)) return std::nullopt;
  // tzset every time: localtime_r alone may keep a stale zone.
  ::tzset();
  // Flooring keeps a moment such as 59.9 seconds past the minute in second 59, so the texts never
  // run ahead of the moment.
  const std::time_t secs = static_cast<std::time_t>(std::floor(t));
  std::tm parts{};
  if (!::localtime_r(&secs, &parts)) return std::nullopt;
  return parts;
}
}  // namespace

namespace DayNames {
namespace {
std::atomic<unsigned> generation{0};
}

void refreshZone() {
  ::tzset();
  ++generation;
}

unsigned zoneGeneration() { return generation.load(); }

QString day(double t) {
  const auto parts = localParts(t);
  if (!parts) return {};
  const std::tm& p = *parts;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday);
  return QString::fromLatin1(buf);
}

QString clock(double t) {
  const auto parts = localParts(t);
  if (!parts) return {};
  const std::tm& p = *parts;
  // Hour 0 maps to 12am and hour 13 to 1pm; a whole hour drops the minutes, so 14:00 gives 2pm and
  // 14:15 gives 2:15pm.
  const int hour12 = p.tm_hour % 12 == 0 ? 12 : p.tm_hour % 12;
  const char* half = p.tm_hour < 12 ? "am" : "pm";
  char buf[16];
  if (p.tm_min == 0) std::snprintf(buf, sizeof buf, "%d%s", hour12, half);
  else std::snprintf(buf, sizeof buf, "%d:%02d%s", hour12, p.tm_min, half);
  return QString::fromLatin1(buf);
}

QString stamp(double t) {
  const auto parts = localParts(t);
  if (!parts) return {};
  const std::tm& p = *parts;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                p.tm_hour, p.tm_min, p.tm_sec);
  return QString::fromLatin1(buf);
}

double startOfDay(double t) {
  const auto parts = localParts(t);
  if (!parts) return std::numeric_limits<double>::quiet_NaN();
  std::tm p = *parts;
  p.tm_hour = 0;
  p.tm_min = 0;
  p.tm_sec = 0;
  // With tm_isdst at -1, mktime decides whether summer time holds at midnight, so the result stays
  // at local 00:00 even when the moment itself falls under a different offset.
  p.tm_isdst = -1;
  return static_cast<double>(std::mktime(&p));
}

double parseDay(const QString& name) {
  if (name.size() != 10 || name.at(4) != QLatin1Char('-') || name.at(7) != QLatin1Char('-'))
    return std::numeric_limits<double>::quiet_NaN();
  bool okY = false, okM = false, okD = false;
  const int y = name.left(4).toInt(&okY), m = name.mid(5, 2).toInt(&okM), d = name.mid(8, 2).toInt(&okD);
  if (!okY || !okM || !okD || m < 1 || m > 12 || d < 1 || d > 31) return std::numeric_limits<double>::quiet_NaN();
  ::tzset();
  std::tm p{};
  p.tm_year = y - 1900;
  p.tm_mon = m - 1;
  p.tm_mday = d;
  p.tm_isdst = -1;
  // Hours, minutes and seconds stay zero from the value-initialized tm, so the result is that
  // day's local midnight.
  return static_cast<double>(std::mktime(&p));
}

long utcOffset(double t) {
  const auto parts = localParts(t);
  // tm_gmtoff counts seconds east of UTC, so a zone two hours ahead gives 7200.
  return parts ? parts->tm_gmtoff : 0;
}
}  // namespace DayNames
