#pragma once
#include <QString>

// Local day names ("yyyy-MM-dd") and clock texts ("2pm", "2:15pm") in the
// en_US_POSIX manner. Each call reads the current time zone, so a zone change
// while running (a trip, or TZ changed) is followed at once.
namespace DayNames {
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
}  // namespace DayNames
