/*
 * Builds a day transcript's Markdown one line at a time. Finished conversations, and the recording
 * gaps before them, accumulate in settled_. The open conversation's lines are kept in open_, and
 * its text is kept in body_. Two cursors record how far the sorted gaps have been written and the
 * paragraph state: one where settled_ ends and one where the open body ends. heading() and
 * ending() give the remaining pieces around the open body.
 */
#include "dayrecord/TranscriptDocument.h"

#include <algorithm>
#include <limits>

namespace {
QByteArray clockText(double t) { return DayMemory::clock(t).toUtf8(); }
}  // namespace

TranscriptDocument::TranscriptDocument(const QString& heading, std::vector<DayMemory::KeptMeeting> meetings,
                                       std::vector<DayMemory::Gap> gaps)
    : meetings_(std::move(meetings)), gaps_(std::move(gaps)) {
  // Sorted so each cursor can walk the gaps once, in order.
  std::stable_sort(gaps_.begin(), gaps_.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
  settled_ = "# Transcript, " + heading.toUtf8() + "\n\nRecorded and transcribed on this computer by Quillon.\n";
}

bool TranscriptDocument::add(const DayLine& line) {
  // A line earlier than the open conversation's first line is refused with false.
  if (!open_.empty() && line.t < open_.back().t) {
    if (line.t < open_.front().t) return false;
    // Inside the last conversation (a late layered line): it stays one
    // conversation, since a line between two others only shortens a pause.
    const auto at = std::upper_bound(open_.begin(), open_.end(), line.t,
                                     [](double t, const DayLine& l) { return t < l.t; });
    open_.insert(at, line);
    rewriteBody();
    return true;
  }
  // A pause longer than conversationGap closes the open conversation before this line starts a new
  // one.
  if (!open_.empty() && line.t - open_.back().t > DayMemory::conversationGap) closeConversation();
  if (open_.empty()) {
    // Gaps that start before a new conversation's first line go into the settled text, ahead of
    // its heading.
    gapsUpTo(line.t, atSettled_, settled_);
    atEnd_ = atSettled_;
  }
  open_.push_back(line);
  write(line, atEnd_, body_);
  return true;
}

QByteArray TranscriptDocument::heading() const {
  if (open_.empty()) return {};
  const double f = open_.front().t;
  const double g = open_.back().t;
  // The length is at least 1 second. A meeting names the conversation when it covers at least half
  // of it: a 10:00–10:20 conversation overlapping a 10:10–11:00 meeting by 600 of 1200 seconds
  // gets its title. The first such meeting wins.
  const double length = std::max(g - f, 1.0);
  QByteArray out = "\n## " + clockText(f);
  // The end time is shown only for conversations lasting a minute or more.
  if (g - f >= 60) out += " to " + clockText(g);
  for (const DayMemory::KeptMeeting& m : meetings_) {
    if (std::min(m.to, g) - std::max(m.from, f) >= length / 2) {
      out += ": " + m.title.toUtf8();
      break;
    }
  }
  out += '\n';
  return out;
}

QByteArray TranscriptDocument::ending() const {
  QByteArray out = open_.empty() ? QByteArray() : QByteArray("\n");
  Cursor rest = atEnd_;
  if (open_.empty()) rest = atSettled_;
  // An infinite bound writes every gap not yet written, continuing from the open body's cursor or
  // from the settled cursor.
  gapsUpTo(std::numeric_limits<double>::infinity(), rest, out);
  return out;
}

void TranscriptDocument::gapsUpTo(double before, Cursor& cursor, QByteArray& out) const {
  for (; cursor.nextGap < gaps_.size() && gaps_[cursor.nextGap].from <= before; ++cursor.nextGap) {
    const DayMemory::Gap& g = gaps_[cursor.nextGap];
    out += "\n_Recording gap, " + clockText(g.from) + " to " + clockText(g.to) + " (" + g.why.toUtf8() + ")._\n";
  }
}

// One line of a conversation: a new paragraph under its clock time, or more
// words of the paragraph when the clock and the speaker are the same.
void TranscriptDocument::write(const DayLine& line, Cursor& cursor, QByteArray& out) const {
  gapsUpTo(line.t, cursor, out);
  const QString c = DayMemory::clock(line.t);
  // A line joins the current paragraph when its clock text matches and it has no speaker or the
  // same speaker as before.
  const bool continues = !cursor.first && c == cursor.paragraphClock && (!line.who || line.who == cursor.previousWho);
  if (continues) {
    out += ' ' + line.text.toUtf8();
  } else {
    out += "\n**" + c.toUtf8() + "**  ";
    // The speaker is named only when it changes, so an unnamed line after a named one starts a
    // paragraph without a label.
    if (line.who && line.who != cursor.previousWho) out += line.who->toUtf8() + ": ";
    out += line.text.toUtf8();
    cursor.paragraphClock = c;
  }
  cursor.previousWho = line.who;
  cursor.first = false;
}

void TranscriptDocument::closeConversation() {
  // The cursor's gap position carries over, but its paragraph state is reset, so the next
  // conversation starts a fresh paragraph and names its first speaker.
  settled_ += heading() + body_ + '\n';
  atSettled_ = atEnd_;
  atSettled_.paragraphClock.clear();
  atSettled_.previousWho.reset();
  atSettled_.first = true;
  open_.clear();
  body_.clear();
  ++bodyGeneration_;
}

// The body is replayed from the settled cursor, so gaps that fall between the reordered lines are
// placed again correctly.
void TranscriptDocument::rewriteBody() {
  atEnd_ = atSettled_;
  body_.clear();
  ++bodyGeneration_;
  for (const DayLine& l : open_) write(l, atEnd_, body_);
}
