#pragma once
#include <QString>

// What the calendar says about the meetings around a moment.
namespace MeetingContext {
// The status in a trailing parenthesised group of a title, compared
// upper-cased: 0 optional or not registered, 2 registered or confirmed, 1
// otherwise and when the title has no such group.
int statusRank(const QString& title);
// The end of the local day that holds t: the next local midnight.
double endOfDay(double t);
}  // namespace MeetingContext
