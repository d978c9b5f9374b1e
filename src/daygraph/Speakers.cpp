/*
 * Estimates when each transcript line was spoken and gives it a new speaker from the diarized
 * turns that overlap it. spans turns the lines' end stamps into time ranges. overlapOf totals each
 * turn label's seconds within a range. resolve and relabel decide from those totals whether a line
 * changes hands, and isOwner folds the owner's own labels into "You". backfill applies resolve to
 * lines before a cutoff, and backfillDay reads a day's transcript, fetches its turns and posts any
 * changes to the main thread through the caller's callback.
 */
#include "daygraph/Speakers.h"

#include "core/Dispatch.h"
#include "core/Log.h"
#include "daygraph/GraphFile.h"

#include <algorithm>
#include <map>

namespace DayGraph {
namespace {
// A line lasts 0.4 s a word, clamped to 1.5..12 s: a 10-word line lasts 4 s and a 40-word line is
// cut to 12 s.
constexpr double secondsPerWord = 0.4;
constexpr double shortestLine = 1.5;
constexpr double longestLine = 12;
constexpr double endSlack = 0.5;      // a line's words trail its last turn a little
constexpr double holdShare = 0.6;     // of the overlap, for a room line or a letter
constexpr double holdSeconds = 1;     // or 60 % of a shorter line
constexpr double takeOwnerShare = 0.8;  // a named voice over the owner's microphone
// The owner's labels must hold under 15 % of the overlap for a named voice to take a "You" line.
constexpr double ownerStays = 0.15;

QString normalised(const QString& name) { return name.simplified().toLower(); }

// best is the label with the most seconds. Because byLabel is ordered and only a strictly larger
// total replaces best, a tie goes to the label that sorts first. share is 0 when nothing overlaps.
struct Overlap {
  std::map<QString, double> byLabel;
  double sum = 0;
  QString best;
  double bestTotal = 0;
  double share() const { return sum > 0 ? bestTotal / sum : 0; }
};

Overlap overlapOf(double start, double end, const std::vector<Turn>& turns) {
  Overlap o;
  const double reach = end + endSlack;
  for (const Turn& t : turns)
    if (start < t.to && t.from < reach) o.byLabel[t.speaker] += std::min(reach, t.to) - std::max(start, t.from);
  for (const auto& [label, seconds] : o.byLabel) {
    o.sum += seconds;
    if (o.best.isNull() || seconds > o.bestTotal) {
      o.best = label;
      o.bestTotal = seconds;
    }
  }
  return o;
}

// The winner also needs at least 1 s, or 60 % of the line when the line is under about 1.67 s: a
// 1.5 s line needs 0.9 s.
bool holds(const Overlap& o, double start, double end) {
  return o.share() >= holdShare && o.bestTotal >= std::min(holdSeconds, holdShare * (end - start));
}
}  // namespace

// Example: with owners {Nora}, "nora  smith" matches by its first word. With owners {Nora, Nora
// Quint}, it does not.
bool isOwner(const QString& label, const QStringList& owners) {
  const QString l = normalised(label);
  if (l.isEmpty() || l.startsWith(QStringLiteral("voice"))) return false;
  QStringList names;
  for (const QString& o : owners)
    if (const QString n = normalised(o); !n.isEmpty()) names << n;
  if (names.contains(l)) return true;
  const QString first = l.section(QLatin1Char(' '), 0, 0);
  if (!names.contains(first)) return false;
  // A full name of the owner that begins with this first name means the
  // label names someone else who shares it.
  return std::none_of(names.begin(), names.end(),
                      [&](const QString& n) { return n.contains(QLatin1Char(' ')) && n.startsWith(first + QLatin1Char(' ')); });
}

// The stable sort keeps lines with equal stamps in input order, and t is each line's end. Example:
// a 10-word line at t=20 after one at t=18 gets 4 s and starts at max(18, 16) = 18. The first line
// never starts before 0.
std::vector<LineSpan> spans(std::vector<DayLine> lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  std::vector<LineSpan> out;
  double previous = 0;
  for (DayLine& l : lines) {
    const double length = std::clamp(secondsPerWord * wordCount(l.text), shortestLine, longestLine);
    const double start = std::max(previous, l.t - length);
    previous = l.t;
    out.push_back({std::move(l), start});
  }
  return out;
}

std::optional<QString> resolve(const std::optional<QString>& who, double start, double end,
                               const std::vector<Turn>& turns, const QStringList& owners) {
  // A missing who compares unequal to "You", so the two flags never hold together.
  const bool open = !who || who->startsWith(QStringLiteral("Voice "));
  const bool ownersLine = who == QStringLiteral("You");
  if (!open && !ownersLine) return std::nullopt;
  const Overlap o = overlapOf(start, end, turns);
  if (o.sum <= 0) return std::nullopt;

  if (open) {
    if (!holds(o, start, end)) return std::nullopt;
    const QString result = isOwner(o.best, owners) ? QStringLiteral("You") : o.best;
    // A letter already equal to the winner is no change.
    if (who && result == *who) return std::nullopt;
    return result;
  }
  // Example: if owner labels hold 1 s of a 5 s overlap, 0.2 ≥ 0.15 keeps the line with the owner.
  double owner = 0;
  for (const auto& [label, seconds] : o.byLabel)
    if (isOwner(label, owners)) owner += seconds;
  // The diarizer may split one voice in two, so an unknown voice never takes
  // the owner's microphone line.
  if (isOwner(o.best, owners) || o.best.startsWith(QStringLiteral("Voice")) || o.share() < takeOwnerShare ||
      owner / o.sum >= ownerStays)
    return std::nullopt;
  // The raw label is returned, since owner labels were ruled out above.
  return o.best;
}

std::vector<Change> backfill(const std::vector<DayLine>& lines, const std::vector<Turn>& turns,
                             const QStringList& owners, double before) {
  std::vector<Change> changes;
  for (const LineSpan& s : spans(lines)) {
    // Each change records the line's stamp, its old speaker and the new one.
    if (s.line.t >= before) continue;
    if (auto now = resolve(s.line.who, s.start, s.line.t, turns, owners)) changes.push_back({s.line.t, s.line.who, *now});
  }
  return changes;
}

std::vector<Change> relabel(const std::vector<DayLine>& lines, const std::vector<Turn>& turns,
                            const QStringList& owners, const QSet<QString>& names) {
  std::vector<Change> changes;
  for (const LineSpan& s : spans(lines)) {
    // Unlike resolve, a named line may move to any label, an unknown voice included.
    if (!s.line.who || !names.contains(*s.line.who)) continue;
    const Overlap o = overlapOf(s.start, s.line.t, turns);
    if (o.sum <= 0 || o.best == *s.line.who || !holds(o, s.start, s.line.t)) continue;
    const QString now = isOwner(o.best, owners) ? QStringLiteral("You") : o.best;
    // This catches an owner label that maps to "You" on a line already marked "You".
    if (now != *s.line.who) changes.push_back({s.line.t, s.line.who, now});
  }
  return changes;
}

int backfillDay(const QString& day, const QString& root, const Context& context, bool cachedOnly, double before,
                std::function<void(std::vector<Change>)> apply) {
  const auto lines = DayMemory::readJSONL<DayLine>(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"));
  // Only a day with a line lacking a speaker or marked "You" goes on to fetch turns.
  const bool anyOpen = std::any_of(lines.begin(), lines.end(), [](const DayLine& l) {
    return !l.who || *l.who == QStringLiteral("You");
  });
  if (!anyOpen) return 0;
  const DayTurns day_ = turns(root, day, context, cachedOnly, true);
  if (day_.turns.empty()) return 0;
  std::vector<Change> changes = backfill(lines, day_.turns, context.owners(), before);
  if (changes.empty()) return 0;
  // The count is taken before changes is moved into the closure.
  const int n = static_cast<int>(changes.size());
  NSLog("Quillon: speakers written back for %d lines on %@", n, day);
  // The callback and the changes are moved into the closure, which owns them until it runs on the
  // main thread.
  Dispatch::toMain([apply = std::move(apply), changes = std::move(changes)]() mutable { apply(std::move(changes)); });
  return n;
}
}  // namespace DayGraph
