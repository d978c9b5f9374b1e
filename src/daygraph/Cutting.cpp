/*
 * Cuts a day's conversations into pieces. `pieces` starts from cuts at topic starts and long
 * silences, then keeps folding the shortest piece that may merge into a neighbour until none can.
 * `slice` gives a piece its topics, renumbered from the piece's first line. `splitAtKept` cuts a
 * conversation by time at the edges of kept spans.
 */
#include "daygraph/Cutting.h"

#include <algorithm>
#include <limits>
#include <set>

namespace DayGraph {
namespace {
// The pieces of a run of lines, by their first indexes.
struct Pieces {
  const std::vector<Line>& lines;
  std::vector<int> starts;

  int count() const { return static_cast<int>(starts.size()); }
  // One past the last line of piece i; the last piece runs to the end of the lines.
  int end(int i) const { return i + 1 < count() ? starts[i + 1] : static_cast<int>(lines.size()); }
  int size(int i) const { return end(i) - starts[i]; }
  double duration(int i) const { return lines[end(i) - 1].t - lines[starts[i]].start; }
  // Valid only for i > 0, and gapAfter only for i below count() - 1. mergeable and joinsPrevious
  // check for the first and last pieces before calling these.
  double gapBefore(int i) const { return lines[starts[i]].start - lines[starts[i] - 1].t; }
  double gapAfter(int i) const { return gapBefore(i + 1); }

  bool mergeable(int i) const {
    if (size(i) <= 2) return true;  // never a piece of its own, even walled off by pauses
    // A piece of 480 s or more stays. A shorter one merges only if a side it could join has a gap
    // under the 240 s hard pause. Example: a 300 s middle piece with 300 s of silence on both
    // sides stays.
    if (duration(i) >= minPiece) return false;
    const bool first = i == 0, last = i == count() - 1;
    if (first) return gapAfter(i) < hardPause;
    if (last) return gapBefore(i) < hardPause;
    return gapBefore(i) < hardPause || gapAfter(i) < hardPause;
  }

  // Whether piece i joins the one before it (else the one after it).
  bool joinsPrevious(int i) const {
    if (i == 0) return false;
    if (i == count() - 1) return true;
    const double before = gapBefore(i), after = gapAfter(i);
    // Under 15 s on both sides the talk is continuous, so the piece joins the shorter neighbour.
    // Otherwise it joins across the smaller gap, and a tie goes to the previous piece.
    if (before < continuousGap && after < continuousGap) return duration(i - 1) <= duration(i + 1);
    return before <= after;
  }

  // Merges the shortest mergeable piece; false when none is.
  bool mergeOne() {
    int pick = -1;
    for (int i = 0; i < count(); ++i)
      if (mergeable(i) && (pick < 0 || duration(i) < duration(pick))) pick = i;
    if (pick < 0) return false;
    // Erasing this piece's start joins it to the previous piece; erasing the next start pulls the
    // next piece into this one.
    starts.erase(starts.begin() + (joinsPrevious(pick) ? pick : pick + 1));
    return true;
  }
};
}  // namespace

std::vector<int> pieces(const std::vector<Line>& lines, const std::vector<Topic>& topics) {
  const int n = static_cast<int>(lines.size());
  if (n < 2) return {0};
  std::set<int> cuts;
  for (const Topic& t : topics)
    if (t.first > 0 && t.first < n) cuts.insert(t.first);
  for (int k = 1; k < n; ++k)
    if (lines[k].start - lines[k - 1].t >= hardPause) cuts.insert(k);
  Pieces p{lines, {0}};
  p.starts.insert(p.starts.end(), cuts.begin(), cuts.end());
  // Each merge removes one start, so the loop ends, at one piece at the least.
  while (p.count() >= 2 && p.mergeOne()) {
  }
  return p.starts;
}

std::vector<Topic> slice(const std::vector<Topic>& topics, const std::vector<Line>& lines, int from, int to) {
  std::vector<Topic> clipped;
  for (const Topic& t : topics) {
    if (t.last < from || t.first >= to) continue;
    const int first = std::max(t.first, from), last = std::min(t.last, to - 1);
    clipped.push_back({t.title, t.summary, lines[first].start, lines[last].t, first - from, last - from});
  }
  std::vector<Topic> long3;
  std::copy_if(clipped.begin(), clipped.end(), std::back_inserter(long3),
               [](const Topic& t) { return t.last - t.first > 1; });
  // Topics over three or more lines win; when there are none, the short ones are kept rather than
  // nothing.
  return long3.empty() ? clipped : long3;
}

std::vector<DayConversation> splitAtKept(const DayConversation& c, const std::vector<DayMemory::Span>& kept) {
  std::set<double> cuts;
  for (const DayMemory::Span& s : kept) {
    const bool overlaps = s.from < c.to && s.to > c.from;
    // Example: for a conversation from 0 to 1000 and a kept span from 30 to 500, only 500 becomes
    // a cut, since 30 is not more than 60 s from the start.
    const bool leavesOutside = s.from - c.from > keptOutside || c.to - s.to > keptOutside;
    if (!overlaps || !leavesOutside) continue;
    if (s.from > c.from + keptOutside) cuts.insert(s.from);
    if (s.to < c.to - keptOutside) cuts.insert(s.to);
  }
  if (cuts.empty()) return {c};

  std::vector<double> bounds(cuts.begin(), cuts.end());
  // The infinite bound lets the last piece take every line from the last cut on.
  bounds.push_back(std::numeric_limits<double>::infinity());
  std::vector<DayConversation> out;
  double lower = c.from;
  for (double bound : bounds) {
    std::vector<DayLine> lines;
    for (const DayLine& l : c.lines)
      if (l.t >= lower && l.t < bound) lines.push_back(l);
    lower = bound;
    if (lines.empty()) continue;
    const double first = lines.front().t;
    // A piece ends at least one second after its first line, so a single-line piece still has
    // length; c.kept is carried over.
    const double end = std::max(lines.back().t, first + 1);
    out.push_back({first, first, end, std::move(lines), QString(), QString(), c.kept});
  }
  // When no line falls in any range, the conversation itself is answered.
  if (out.empty()) return {c};
  return out;
}
}  // namespace DayGraph
