// Keeping one span: cut around the meetings kept already, each piece read
// back from the day files, titled and written through the day record.
#include "keep/KeepQueue.h"
#include "keep/KeepQueueShared.h"
#include "keep/KeepRules.h"

#include <algorithm>

// Each kept span cuts every current piece in turn, leaving up to two parts, the stretch before it
// and the stretch after. Example: span 0–100 with kept 30–40 gives 0–30 and 40–100; a further kept
// 90–120 trims the second part to 40–90. A kept span that only touches a piece (k.to == p.from)
// leaves it whole. Short pieces are dropped only at the end, so an empty result means nothing of
// the span is left to keep.
std::vector<KeepQueue::Span> KeepQueue::pieces(double from, double to, const std::vector<Span>& kept) {
  std::vector<Span> current{{from, to}};
  for (const Span& k : kept) {
    std::vector<Span> next;
    for (const Span& p : current) {
      if (k.to <= p.from || p.to <= k.from) {
        next.push_back(p);
        continue;
      }
      if (p.from < std::min(k.from, p.to)) next.push_back({p.from, std::min(k.from, p.to)});
      if (std::max(k.to, p.from) < p.to) next.push_back({std::max(k.to, p.from), p.to});
    }
    current = std::move(next);
  }
  std::erase_if(current, [](const Span& p) { return p.to - p.from < shortestPiece; });
  return current;
}

bool KeepQueue::pieceInEvent(double from, double to, const std::optional<Span>& event) {
  if (!event) return true;
  // Example: a 300 s piece needs min(150, 60) = 60 s of overlap with the event, and a 40 s piece
  // needs 20 s.
  const double overlap = std::max(0.0, std::min(to, event->to) - std::max(from, event->from));
  return overlap >= std::min((to - from) / 2, 60.0);
}

// Lines come from each day file the span touches, up to 3 s past its end; the stable sort keeps
// file order for lines with the same time.
std::vector<DayLine> KeepQueue::Shared::linesOf(const QString& root, double from, double to) const {
  std::vector<DayLine> lines;
  for (const QString& day : DayMemory::days(from, to))
    for (DayLine& l : DayMemory::readJSONL<DayLine>(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl")))
      if (l.t >= from && l.t <= to + 3) lines.push_back(std::move(l));
  std::stable_sort(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  return lines;
}

// An unreadable list of kept meetings means later, not skip, so the keep waits rather than treat
// the span as free.
KeepQueue::Result KeepQueue::Shared::keepLocked(const Request& r) {
  const auto kept = DayMemory::keptMeetingSpans(r.root);
  if (!kept) return {Outcome::later, {}};
  const std::vector<Span> parts = pieces(r.from, r.to, *kept);
  if (parts.empty()) return {Outcome::skip, {}};
  // Only the last piece's end is checked, because it is the latest audio any piece needs.
  if (!DayMemory::audioWritten(r.root, parts.back().to, clock.now())) return {Outcome::later, {}};

  // The hook is copied under hooksLock, so a setGistWho on another thread cannot change it during
  // the loop.
  std::function<std::optional<Gist>(const DayConversation&)> gist;
  {
    std::lock_guard<std::mutex> guard(hooksLock);
    gist = gistWho;
  }
  const bool call = r.kind == QStringLiteral("call");
  QString first;
  for (const Span& piece : parts) {
    DayConversation c{piece.from, piece.from, piece.to, linesOf(r.root, piece.from, piece.to), {}, {}, true};
    if (r.given) {
      c.title = r.given->first;
      c.summary = r.given->second;
    } else {
      std::optional<QString> topic, who;
      // The model's gist is asked for only when the conversation has two or more lines.
      if (c.lines.size() >= 2 && gist)
        if (const auto g = gist(c)) {
          topic = g->title;
          c.summary = g->summary;
          who = g->who;
        }
      if (call) who = KeepRules::callWho(who, c.lines, piece.to);
      c.title = KeepRules::title(r.apps, pieceInEvent(piece.from, piece.to, r.eventSpan) ? r.event : std::nullopt,
                                 topic, who, r.kind);
    }
    // A failure stops at that piece: the pieces before it stay written, and the whole request
    // counts as failed.
    if (!DayMemory::keepAsMeeting(c, r.root, std::nullopt,
                                  call ? std::optional<QString>(QStringLiteral("call")) : std::nullopt)) {
      // The reason is kept per thread: take it before anything else runs here.
      const QString why = DayMemory::takeKeepFailure().value_or(QStringLiteral("the meeting could not be written"));
      // The reason is stored under the span's start, on the files queue, where retry later looks
      // it up by the item's from.
      files.sync([&] { lastFailure[r.from] = why; });
      return {Outcome::failed, {}};
    }
    // The reported title is the first piece's, whichever pieces come after it.
    if (&piece == &parts.front()) first = c.title;
  }
  return {Outcome::kept, first};
}
