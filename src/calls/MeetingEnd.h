#pragma once
#include "calls/AppSession.h"

#include <optional>
#include <vector>

// When a scheduled meeting really ended, from the app sessions around it.
namespace MeetingEnd {
// A session that began up to 30 minutes before the start still covers the meeting.
inline constexpr double earlyJoin = 1800;
// A meeting is never taken to end later than 3 hours after its scheduled end.
inline constexpr double maxOverrun = 10800;

struct Decision {
  bool waitForCall = false;  // the call app is still on: decide later
  double end = 0;            // when not waiting: the meeting ended then
  static Decision wait() { return {true, 0}; }
  static Decision endAt(double t) { return {false, t}; }
  bool operator==(const Decision& o) const { return waitForCall == o.waitForCall && (waitForCall || end == o.end); }
};

Decision decide(double start, double end, const std::vector<AppSession>& closed, const std::vector<AppSession>& open,
                std::optional<double> nextStart, double now);
}  // namespace MeetingEnd
