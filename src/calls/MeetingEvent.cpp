#include "calls/MeetingEvent.h"

#include "calendar/MeetingContext.h"
#include "keep/KeepRules.h"

#include <algorithm>

namespace MeetingEvent {
namespace {
double overlap(const CalendarEvent& e, double from, double to) { return std::min(e.end, to) - std::max(e.start, from); }

bool qualifies(const CalendarEvent& e, double from, double to) {
  if (e.allDay || overlap(e, from, to) <= 0) return false;
  const QString text = QStringList{e.location, e.notes, e.url}.join(QLatin1Char(' '));
  return KeepRules::isMeeting(e.others, text) || MeetingContext::statusRank(e.title) == 2;
}
}  // namespace

std::optional<MeetingHit> best(const std::vector<CalendarEvent>& events, double from, double to) {
  const CalendarEvent* top = nullptr;
  for (const CalendarEvent& c : events) {
    if (!qualifies(c, from, to)) continue;
    if (!top) {
      top = &c;
      continue;
    }
    const int rank = MeetingContext::statusRank(c.title), topRank = MeetingContext::statusRank(top->title);
    if (rank > topRank || (rank == topRank && overlap(c, from, to) > std::max(0.0, overlap(*top, from, to))))
      top = &c;
  }
  if (!top || top->title.isEmpty()) return std::nullopt;
  return MeetingHit{top->title, top->start, top->end};
}
}  // namespace MeetingEvent
