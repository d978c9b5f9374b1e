#include "calls/MeetingEnd.h"

#include <algorithm>

namespace MeetingEnd {
Decision decide(double start, double end, const std::vector<AppSession>& closed, const std::vector<AppSession>& open,
                std::optional<double> nextStart, double now) {
  // Without a next meeting only the overrun limits the end.
  const double cap = nextStart ? std::min(std::max(*nextStart, end), end + maxOverrun) : end + maxOverrun;
  auto covers = [&](const AppSession& s) { return s.from >= start - earlyJoin && s.from < end && s.to >= end - 60; };
  const bool openCovers = std::any_of(open.begin(), open.end(), covers);
  if (openCovers && now < cap) return Decision::wait();
  std::optional<double> latest;
  for (const AppSession& s : closed)
    if (covers(s)) latest = std::max(latest.value_or(s.to), s.to);
  if (openCovers) latest = std::max(latest.value_or(std::min(now, cap)), std::min(now, cap));
  return Decision::endAt(std::min(cap, std::max(end, latest.value_or(end))));
}
}  // namespace MeetingEnd
