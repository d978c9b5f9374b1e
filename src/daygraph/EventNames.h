#pragma once
#include "calendar/CalendarEvent.h"

#include <QString>
#include <optional>
#include <vector>

// Conversations take the name of the calendar event they fall in. Pure.
namespace DayGraph {
// The cleaned title of the event that overlaps at least half of [from, to]
// the most (the first of equals); all-day entries never name a span.
std::optional<QString> eventName(const std::vector<CalendarEvent>& events, double from, double to);
// The title without the status tags calendar services append ("(REGISTERED)",
// "(duplicate of …)"); nothing when only tags were left.
std::optional<QString> cleanEventTitle(const QString& title);
// Spaces and tabs off both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text);
}  // namespace DayGraph
