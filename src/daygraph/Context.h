#pragma once
#include "calendar/CalendarEvent.h"
#include "core/Clock.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class ChildGroup;
class UserDefaults;

// What the day graph asks of the rest of the application, set by the shell
// at launch. An unset hook answers as if the thing it asks for were empty,
// which is also how a command-line build without the application runs.
namespace DayGraph {
struct Context {
  // The owner's calendar events overlapping [from, to]; empty while
  // calendar reading is off or maximum privacy is on.
  std::function<std::vector<CalendarEvent>(double from, double to)> calendarFor;
  // The owner's names, in the owner's order, the account's full name last.
  std::function<QStringList()> ownerNames;
  // The folder of the engine scripts.
  QString engine;
  // Whether the machine runs on its battery: scripts then yield the most.
  std::function<bool()> onBattery;
  // The running engine scripts, so a quit ends them (may be null).
  ChildGroup* children = nullptr;
  const Clock* clock = &SystemClock::shared();
  // The least time a script run gets before it is killed.
  double scriptLimit = 600;
  // The time a room naming run of the script gets.
  double liveLimit = 30;
  // Runs ffmpeg and answers its exit status; unset: the day record's own.
  std::function<int(const QStringList& args)> ffmpeg;
  // The application's settings (may be null: then nothing is read or kept).
  UserDefaults* settings = nullptr;

  std::vector<CalendarEvent> events(double from, double to) const {
    return calendarFor ? calendarFor(from, to) : std::vector<CalendarEvent>{};
  }
  QStringList owners() const { return ownerNames ? ownerNames() : QStringList(); }
  bool battery() const { return onBattery && onBattery(); }
};
}  // namespace DayGraph
