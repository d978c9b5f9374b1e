#pragma once
#include "calendar/CalendarEvent.h"

#include <QString>
#include <optional>
#include <vector>

// The one calendar meeting that best explains a span of time.
struct MeetingHit {
  QString title;
  double from = 0;  // the event's own start and end
  double to = 0;
};

namespace MeetingEvent {
// How far the calendar is read on each side of the span (only for the read).
inline constexpr double widen = 600;
// Of the events that overlap the span (strictly) and are meetings (another
// attendee, a meeting link, or a registered or confirmed status), the one
// with the higher status rank, then the larger overlap; ties keep the
// first. None for no candidate or an empty title.
std::optional<MeetingHit> best(const std::vector<CalendarEvent>& events, double from, double to);
}  // namespace MeetingEvent
