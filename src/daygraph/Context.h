#pragma once
#include "calendar/CalendarEvent.h"

#include <functional>
#include <vector>

// What the day graph asks of the rest of the application, set by the shell
// at launch. An unset hook answers as if the thing it asks for were empty,
// which is also how a command-line build without the application runs.
namespace DayGraph {
struct Context {
  // The owner's calendar events overlapping [from, to]; empty while
  // calendar reading is off or maximum privacy is on.
  std::function<std::vector<CalendarEvent>(double from, double to)> calendarFor;

  std::vector<CalendarEvent> events(double from, double to) const {
    return calendarFor ? calendarFor(from, to) : std::vector<CalendarEvent>{};
  }
};
}  // namespace DayGraph
