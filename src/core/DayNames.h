#pragma once
#include <QString>

// Local day names ("yyyy-MM-dd") and clock texts ("2pm", "2:15pm") in the
// en_US_POSIX manner. Each call reads the current time zone, so a zone change
// while running (a trip, or TZ changed) is followed at once.
namespace DayNames {
// The first moment past the year 9999 (10000-01-01 00:00:00 UTC).
inline constexpr double endOfTime = 253'402'300'800.0;
// A time of the years 1970 to 9999 (UTC). Anything else read from a file is
// damage, not a time: the texts below give "" (startOfDay NaN) for it.
inline bool readable(double t) { return t >= 0 && t < endOfTime; }
QString day(double secondsSince1970);
QString clock(double secondsSince1970);
// "yyyy-MM-dd HH:mm:ss" local, for log lines and health rows.
QString stamp(double secondsSince1970);
// Start of the local day that holds the moment, in seconds since 1970.
double startOfDay(double secondsSince1970);
// Parses a "yyyy-MM-dd" day name to the start of that local day; NaN when malformed.
double parseDay(const QString& day);
// UTC offset in seconds of the local zone at that moment.
long utcOffset(double secondsSince1970);
// Re-reads the zone (after TZ or /etc/localtime changed).
void refreshZone();
// Counts the refreshes, so text made in an older zone can be told apart.
unsigned zoneGeneration();
}  // namespace DayNames
