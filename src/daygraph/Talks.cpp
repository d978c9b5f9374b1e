/*
 * Decides which day conversations are talks, where one voice other than the owner's holds most of
 * the speech while the owners say little, and merges the pieces that carry such a talk on.
 * speakerSeconds tallies the seconds per label, and talkLead applies the talk thresholds to them.
 * joinTalks walks the time-ordered pieces once, optionally taking a stub in front. It then extends
 * the run while each following piece passes leads and the growing run passes holds. The Blocked
 * callback, normally built on blocked and keptEdgeBlocks, stops a join across kept flags,
 * confidential spans or kept meetings.
 */
#include "daygraph/Talks.h"

#include "keep/KeepRules.h"

#include <algorithm>
#include <cmath>

namespace DayGraph {
namespace {
constexpr double leadsShare = 0.5;    // strictly more of a following piece's speech
// Seconds of the lead's own speech a following piece needs, checked together with leadsShare in
// leads().
constexpr double leadsSeconds = 60;
constexpr double holdsShare = 0.6;    // of a joined run's speech
// Largest share of a joined run's speech the owners together may have while holds() still counts
// the run as the lead's talk.
constexpr double holdsOwnerMax = 0.2;

double total(const SpeakerSeconds& s) {
  double sum = 0;
  for (const auto& [label, seconds] : s) sum += seconds;
  return sum;
}

// An absent label counts as 0 s, so a lead who never speaks in a piece fails leads() rather than
// erroring.
double of(const SpeakerSeconds& s, const QString& label) {
  const auto it = s.find(label);
  return it == s.end() ? 0 : it->second;
}

std::vector<Line> concat(const std::vector<Line>& a, const std::vector<Line>& b) {
  std::vector<Line> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Whether the lead carries a following piece by itself.
bool leads(const std::vector<Line>& lines, const QString& lead) {
  const SpeakerSeconds s = speakerSeconds(lines);
  const double sum = total(s), mine = of(s, lead);
  // The sum > 0 guard covers pieces with no labelled lines. Example: lead 90 s of 150 s gives 0.6
  // > 0.5 and 90 ≥ 60, so it passes; 50 s of 60 s fails on seconds alone.
  return sum > 0 && mine / sum > leadsShare && mine >= leadsSeconds;
}

// Whether a joined run is still the lead's talk.
bool holds(const std::vector<Line>& lines, const QString& lead, const IsOwner& isOwner) {
  const SpeakerSeconds s = speakerSeconds(lines);
  const double sum = total(s);
  if (sum <= 0) return false;
  double owner = 0;
  for (const auto& [label, seconds] : s)
    if (isOwner(label)) owner += seconds;
  // Example: lead 400 s and owners 100 s of 600 s gives 0.67 ≥ 0.6 and 0.17 ≤ 0.2, so the run
  // holds.
  return of(s, lead) / sum >= holdsShare && owner / sum <= holdsOwnerMax;
}

Piece join(const Piece& a, const Piece& b) {
  const DayConversation& x = a.conversation;
  const DayConversation& y = b.conversation;
  // The joined piece keeps a's id, start and lines first, ends at the later end, and is kept if
  // either half was.
  DayConversation c{x.id, x.from, std::max(x.to, y.to), x.lines, x.title, QString(), x.kept || y.kept};
  c.lines.insert(c.lines.end(), y.lines.begin(), y.lines.end());
  // b's title replaces a's only when a has none or a is a stub.
  if (!y.title.isEmpty() && (x.title.isEmpty() || isStub(x))) c.title = y.title;
  return {std::move(c), concat(a.lines, b.lines)};
}

std::optional<QString> leadOf(const Piece& p, const IsOwner& isOwner) {
  // The duration is the conversation's span, not its summed speech, so silences count towards
  // talkMin and towards talkLeadMinSpan.
  return talkLead(speakerSeconds(p.lines), p.conversation.to - p.conversation.from, isOwner);
}

// Open intervals: a row that only touches the conversation at an endpoint does not overlap it.
bool overlaps(const KeptRow& r, const DayConversation& c) { return r.from < c.to && c.from < r.to; }
}  // namespace

SpeakerSeconds speakerSeconds(const std::vector<Line>& lines) {
  SpeakerSeconds s;
  for (const Line& l : lines)
    if (!l.speaker.isEmpty()) s[l.speaker] += l.t - l.start;
  return s;
}

std::optional<QString> talkLead(const SpeakerSeconds& seconds, double duration, const IsOwner& isOwner) {
  // A NaN duration would pass the `< talkMin` test because comparisons with NaN are false, so it
  // is rejected first.
  if (std::isnan(duration) || duration < talkMin) return std::nullopt;
  const double sum = total(seconds);
  if (!(sum > 0)) return std::nullopt;
  double owner = 0;
  const QString* lead = nullptr;
  double leadSeconds = 0;
  // Owner seconds are pooled; among the other labels the most seconds wins, and a tie keeps the
  // first label in map order, since only a strictly larger count replaces it.
  for (const auto& [label, s] : seconds) {
    if (isOwner(label)) {
      owner += s;
    } else if (!lead || s > leadSeconds) {
      lead = &label;
      leadSeconds = s;
    }
  }
  // Example: span 1200 s, 1000 s spoken, owners 80 s (0.08 ≤ 0.1), lead 750 s: 0.75 ≥ 0.7, 750 ≥
  // 240 and 750 ≥ 0.25 × 1200 = 300, so the lead is returned.
  if (owner / sum > talkOwnerMax || !lead) return std::nullopt;
  if (leadSeconds / sum >= talkLeadShare && leadSeconds >= talkLeadMinSeconds &&
      leadSeconds >= talkLeadMinSpan * duration)
    return *lead;
  return std::nullopt;
}

bool isStub(const DayConversation& c) { return c.lines.size() <= stubLines && c.to - c.from < stubSeconds; }

// Each input piece lands in exactly one output entry, in input order. Gaps are measured as
// later.from − earlier.to, so the pieces must be sorted by time.
std::vector<JoinedPiece> joinTalks(const std::vector<Piece>& pieces, const IsOwner& isOwner, const Blocked& blocked) {
  std::vector<JoinedPiece> out;
  const size_t n = pieces.size();
  size_t i = 0;
  while (i < n) {
    Piece cur = pieces[i];
    size_t next = i + 1;
    // A stub in front joins only when the talk behind it still passes with it.
    if (isStub(cur.conversation) && i + 1 < n) {
      const Piece& after = pieces[i + 1];
      if (after.conversation.from - cur.conversation.to <= talkJoinGap &&
          !blocked(cur.conversation, after.conversation) && leadOf(after, isOwner)) {
        Piece joined = join(cur, after);
        // If the stub spoils the talk it is left out, and since a stub is shorter than talkMin it
        // goes out alone with no lead.
        if (leadOf(joined, isOwner)) {
          cur = std::move(joined);
          next = i + 2;
        }
      }
    }
    // The lead is fixed here; every later piece must follow this same label.
    const std::optional<QString> lead = leadOf(cur, isOwner);
    if (!lead) {
      out.push_back({cur.conversation, cur.lines, std::nullopt, false});
      i = next;
      continue;
    }
    // count grows only for pieces after the first, so a stub taken in front never sets joined.
    int count = 1;
    while (next < n) {
      const Piece& l = pieces[next];
      if (l.conversation.from - cur.conversation.to > talkJoinGap || blocked(cur.conversation, l.conversation)) break;
      if (isStub(l.conversation)) {
        // A stub between two parts of the talk is carried along, never left at the end.
        if (next + 1 >= n) break;
        const Piece& m = pieces[next + 1];
        // m must also lie within talkJoinGap of cur itself, so a stub never stretches how far the
        // talk reaches.
        if (m.conversation.from - l.conversation.to > talkJoinGap || blocked(l.conversation, m.conversation) ||
            m.conversation.from - cur.conversation.to > talkJoinGap || blocked(cur.conversation, m.conversation) ||
            isStub(m.conversation) || !leads(m.lines, *lead) ||
            !holds(concat(concat(cur.lines, l.lines), m.lines), *lead, isOwner))
          break;
        cur = join(join(cur, l), m);
        next += 2;
      } else {
        if (!leads(l.lines, *lead) || !holds(concat(cur.lines, l.lines), *lead, isOwner)) break;
        cur = join(cur, l);
        next += 1;
      }
      ++count;
    }
    out.push_back({cur.conversation, cur.lines, lead, count > 1});
    i = next;
  }
  return out;
}

bool keptEdgeBlocks(const DayConversation& a, const DayConversation& b, const std::vector<KeptRow>& kept) {
  std::vector<KeptRow> others;
  for (const KeptRow& r : kept) {
    // Calls, flagged or recognised by title, are judged on their own; the other rows are merged
    // into stretches below.
    if (!(r.isCall || KeepRules::looksLikeCall(r.title))) {
      others.push_back(r);
      continue;
    }
    const bool inA = overlaps(r, a), inB = overlaps(r, b);
    if (inA != inB) return true;  // a call on one side only
    // A call touching neither conversation but overlapping the span between a.to and b.from lies
    // in the gap.
    if (!inA && !inB && r.from < b.from && r.to > a.to) return true;  // a call in the gap
  }
  std::stable_sort(others.begin(), others.end(), [](const KeptRow& x, const KeptRow& y) { return x.from < y.from; });
  std::vector<std::pair<double, double>> stretches;
  for (const KeptRow& r : others) {
    // Rows starting within keptTouch of the current stretch's end extend it: [0,100] and [103,200]
    // merge into [0,200], while [0,100] and [110,200] stay apart.
    if (!stretches.empty() && r.from <= stretches.back().second + keptTouch)
      stretches.back().second = std::max(stretches.back().second, r.to);
    else
      stretches.emplace_back(r.from, r.to);
  }
  auto holding = [&](double t) -> int {
    for (size_t k = 0; k < stretches.size(); ++k)
      if (stretches[k].first <= t && t <= stretches[k].second) return static_cast<int>(k);
    return -1;
  };
  const int endOfA = holding(a.to), startOfB = holding(b.from);
  // With both ends inside stretches, only the same stretch allows the join; with one end inside,
  // only a stub on the other side does.
  if (endOfA >= 0 && startOfB >= 0) return endOfA != startOfB;
  if (endOfA >= 0) return !isStub(b);
  if (startOfB >= 0) return !isStub(a);
  return false;
}

bool blocked(const DayConversation& a, const DayConversation& b, const std::vector<KeptRow>& kept,
             const Covers& covers) {
  // The checks run in turn: the kept flags differ, only one side is confidential, a confidential
  // span lies in the gap between two open sides, and finally the kept meetings.
  if (a.kept != b.kept) return true;
  const bool secretA = covers(a.from, a.to), secretB = covers(b.from, b.to);
  if (secretA != secretB) return true;
  if (!secretA && covers(a.to, b.from)) return true;
  return keptEdgeBlocks(a, b, kept);
}
}  // namespace DayGraph
