// "What did I just say?" and "What did I miss?": the recent words handed to
// the attention panel.
#include "dayrecord/DayMemory.h"

#include <algorithm>

namespace {
constexpr double saidGap = 180;   // a longer pause ends what was "just" said
constexpr double saidSpan = 900;  // at most this much of it
}  // namespace

std::vector<DayLine> DayMemory::lastStretch(std::vector<DayLine> lines, double gap, double span) {
  std::stable_sort(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  if (lines.size() < 2) return lines;
  const double last = lines.back().t;
  size_t first = lines.size() - 1;
  while (first > 0 && lines[first].t - lines[first - 1].t <= gap && last - lines[first - 1].t <= span) --first;
  return {lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()};
}

void DayMemory::whatDidISay() {
  expireHeldDictation();
  std::vector<DayLine> lines = recentLines;
  lines.insert(lines.end(), heldDictation.begin(), heldDictation.end());
  attention->justSaid(lastStretch(std::move(lines), saidGap, saidSpan));
}

void DayMemory::whatDidIMiss() { attention->whatDidIMiss(recentLines); }
