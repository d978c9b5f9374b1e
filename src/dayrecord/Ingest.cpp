// Live ingest: every heard final line enters the record here, and the record
// controls (off the record, back on, forget) that spoken commands reach.
#include "core/Files.h"
#include "core/Graphemes.h"
#include "core/Json.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/DayMemoryIO.h"
#include "dayrecord/PlatformJson.h"
#include "dayrecord/VoiceCommand.h"

#include <algorithm>

namespace {
constexpr double recentWindow = 3600;
constexpr double heldDictationWindow = 900;
constexpr size_t dictationSpanLimit = 2000;
constexpr double spanMargin = 2;
constexpr double goingOffLead = 15;
constexpr double withheldLead = 60;

bool inside(double t, double from, double to) { return from <= t && t <= to; }
}  // namespace

int DayMemory::characterCount(const QString& text) { return Graphemes::count(text); }

int DayMemory::characterCount(const std::vector<DayLine>& lines) {
  int n = 0;
  for (const DayLine& l : lines) n += characterCount(l.text);
  return n;
}

void DayMemory::writeState(const QString& root, const QJsonObject& doc) {
  Files::writeAtomically(root + QStringLiteral("/Transcripts/live-state.json"), Json::encodePretty(doc),
                         Files::Durability::cached);
}

bool DayMemory::ingest(const QString& text, double at, const std::optional<QString>& who, bool layered) {
  const QString trimmed = text.trimmed();
  if (!enabled || root_.isEmpty() || trimmed.isEmpty()) return false;
  const double t = at;

  auto command = VoiceCommand::parse(trimmed);
  // Only the owner steers the record. The far side of a call, a podcast or a
  // video must not: their commands are kept as ordinary words. Voices are
  // told apart only during a call, so it is the microphone that decides.
  if (command && ((who && *who != QStringLiteral("You")) || !ownerSaid || !ownerSaid(at, trimmed))) command.reset();
  // Whatever the levels: the far side said the same command just then, and
  // the microphone heard it through the speakers.
  if (command && farSideSaid(*command, t, recentLines)) command.reset();

  if (!layered && who && !command && isEcho(trimmed, *who, t, recentLines)) return false;

  if (command) {
    switch (command->kind) {
      case VoiceCommand::Kind::forgetLast:
        forget(at - command->minutes * 60.0, at);
        return false;
      case VoiceCommand::Kind::offRecord:
        if (layered && t <= lastBackOnRecordAt) return false;  // a late copy must not reopen a closed stretch
        goOffRecord(at - goingOffLead);
        return false;
      case VoiceCommand::Kind::onRecord:
        if (offRecordSince) {
          if (!layered) backOnRecord(at);
          return false;
        }
        break;
      case VoiceCommand::Kind::keepNow:
        if (onKeepNow) onKeepNow(at, true);
        break;
      case VoiceCommand::Kind::stopKeeping:
        if (onKeepNow) onKeepNow(at, false);
        break;
    }
  }

  if (offRecordSince) return false;
  if (at < forgetGuardUntil) return false;
  if (layered && std::any_of(forgotten.begin(), forgotten.end(), [&](const Span& s) {
        return inside(t, s.from - spanMargin, s.to + spanMargin);
      }))
    return false;

  if (at < dictatingUntil || (layered && wasDictating(t))) {
    const DayLine line{t, trimmed, who, QString::fromLatin1(dictationSrc)};
    heldDictation.push_back(line);
    writeLine(line);
    return true;
  }

  const DayLine line{t, trimmed, who, layered ? std::optional<QString>(QStringLiteral("layered")) : std::nullopt};
  if (at < mediaUntil) {
    writeLine(line);
    return true;
  }
  takeOrdinary(line);
  return true;
}

void DayMemory::takeOrdinary(const DayLine& line) {
  pending.push_back(line);
  pendingChars += characterCount(line.text);

  const bool outOfOrder = !recentLines.empty() && line.t < recentLines.back().t;
  recentLines.push_back(line);
  if (outOfOrder)
    std::stable_sort(recentLines.begin(), recentLines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  std::erase_if(recentLines, [&](const DayLine& l) { return l.t < line.t - recentWindow; });

  attention->consider(line.text, recentLines);
  writeLine(line);
  if (pendingChars >= extractChars || noteToSelf(line.text)) remember->extractPending(*this, false);
}

// The line reaches its day file and the live feed first, so a burst never
// waits behind the Markdown; a refused line waits in memory for the disk.
// The live state is written once a burst has drained, the Markdown when due.
void DayMemory::writeLine(const DayLine& line) {
  const QString root = root_;
  const QString liveDir = liveCallsDir;
  const double now = wallClock->now();
  const QJsonObject state = stateDocument();
  ++linesQueued_;
  onIO([this, root, liveDir, line, now, state] {
    const QString day = dayName(line.t);  // the line's own day, even when this runs after midnight
    AppendBacklog& backlog = ioState_->backlog;
    const QString path = root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl");
    if (!backlog.append(path, line.encode())) ioState_->waitingDays[path] = {root, day};
    if (!liveDir.isEmpty())
      backlog.append(liveFile(liveDir, day), PlatformJson::encode(liveRow(line, false, std::nullopt, now)));
    ioState_->transcripts.touched(root, day);
    if (--linesQueued_ == 0) writeState(root, state);
    settleIO(now, false);
  });
}

void DayMemory::queueState() {
  const QString root = root_;
  const QJsonObject state = stateDocument();
  onIO([root, state] { writeState(root, state); });
}

void DayMemory::noteDictating(double until, double now) {
  dictatingUntil = until;
  if (!dictationSpans.empty() && now <= dictationSpans.back().to + 1)
    dictationSpans.back().to = std::max(dictationSpans.back().to, until);
  else
    dictationSpans.push_back({now, until});
  if (dictationSpans.size() > dictationSpanLimit)
    dictationSpans.erase(dictationSpans.begin(), dictationSpans.end() - dictationSpanLimit);
}

void DayMemory::expireHeldDictation() {
  const double cutoff = wallClock->now() - heldDictationWindow;
  std::erase_if(heldDictation, [&](const DayLine& l) { return l.t < cutoff; });
}

bool DayMemory::wasDictating(double t) const {
  return std::any_of(dictationSpans.begin(), dictationSpans.end(),
                     [&](const Span& s) { return inside(t, s.from - spanMargin, s.to + spanMargin); });
}

std::vector<DayMemory::Span> DayMemory::withheldSpans() const {
  std::vector<Span> spans = forgotten;
  if (offRecordSince) spans.push_back({*offRecordSince, wallClock->now() + withheldLead});
  return spans;
}

void DayMemory::tick(double now) {
  // Every few seconds the Markdown also looks for gaps and kept meetings
  // written since, so a gap shows before anyone speaks again.
  const bool look = !(now - lastLookAt_ < LiveTranscripts::every && now >= lastLookAt_);
  if ((ioWaiting_ || look) && !settleQueued_.exchange(true)) {
    if (look) lastLookAt_ = now;
    onIO([this, now, look] {
      settleQueued_ = false;
      if (look) ioState_->transcripts.lookForChanges();
      settleIO(now, false);
    });
  }
  std::erase_if(heldDictation, [&](const DayLine& l) { return l.t < now - heldDictationWindow; });
  if (offRecordSince && now - *offRecordSince >= offRecordLimit) {
    backOnRecord(now);
    attention->notice(QStringLiteral("Back on the record"),
                      QStringLiteral("An hour off the record has ended and none of it was kept. "
                                     "Quillon is keeping your day again."),
                      false);
  }
  if (!pending.empty() && now - lastExtract >= extractEvery) remember->extractPending(*this, false);
  remember->drainWaiting(*this, now);
}

void DayMemory::goOffRecord(double at) {
  if (offRecordSince) return;
  offRecordSince = at;
  queueState();
  if (onChange) onChange();
}

void DayMemory::backOnRecord(double at) {
  if (!offRecordSince) return;
  const double since = *offRecordSince;
  lastBackOnRecordAt = wallClock->now();
  offRecordSince.reset();
  forget(since, at);
}
