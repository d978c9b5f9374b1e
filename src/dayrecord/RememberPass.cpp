// The Remember pass: lines collect in `pending`; a batch is read in the
// background, turned into notes and filed on the io queue. On battery in
// light-recorder mode the lines wait in Transcripts/remember-waiting.jsonl
// and are read batch by batch on the charger.
#include "dayrecord/RememberPass.h"

#include "core/Files.h"
#include "core/Log.h"
#include "dayrecord/Confidential.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/DeferredRemember.h"
#include "dayrecord/KeywordPass.h"
#include "dayrecord/RememberModel.h"
#include "platform/model/LanguageModel.h"

#include <QFile>
#include <algorithm>

namespace {
// Passed to DeferredRemember::nextBatch as its seconds and characters arguments when a waiting
// batch is taken from the file.
constexpr double parkedSeconds = 600;
constexpr int parkedChars = 5000;

QString waitingFile(const QString& root) { return root + QStringLiteral("/Transcripts/remember-waiting.jsonl"); }

// Both ends are inclusive, so a line exactly at a span's edge is inside it.
bool inside(double t, const DayMemory::Span& s) { return s.from <= t && t <= s.to; }

// Drops the first `count` lines of the waiting file (io queue); the file
// goes when nothing is left.
void dropWaiting(const QString& root, int count) {
  // A zero count leaves the waiting file untouched, which is the case for any batch that did not
  // come from it.
  if (count <= 0) return;
  const QString path = waitingFile(root);
  auto lines = DayMemory::readJSONL<DayLine>(path);
  // A count larger than the file empties it, and the file is then removed rather than left empty.
  lines.erase(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(count, static_cast<std::ptrdiff_t>(lines.size())));
  if (lines.empty())
    Files::removeInside(root, path);
  else
    DayMemory::writeJSONL(lines, path);
}
}  // namespace

// exchange hands the drained count to this batch only and resets it, so a later batch never drops
// waiting lines it did not take. Without force, light mode parks the lines instead of reading
// them; drainOne passes force to read them.
void DayRememberPass::extractPending(DayMemory& m, bool force) {
  if (m.extracting || m.pending.empty()) return;
  const int taken = std::exchange(drainedTaken_, 0);
  if (!force && m.lightActive()) {
    park(m, taken);
    return;
  }
  const QString root = m.root();
  std::vector<DayLine> lines;
  for (const DayLine& l : m.pending)
    if (!Confidential::covers(l.t, l.t, root)) lines.push_back(l);
  m.pending.clear();
  m.pendingChars = 0;
  m.lastExtract = m.wallClock->now();
  if (lines.empty()) {
    // Even with nothing left to read, the lines drained from the waiting file still leave it.
    if (taken) m.onIO([root, taken] { dropWaiting(root, taken); });
    return;
  }
  read(m, std::move(lines), taken);
}

// extracting stays true until finish, so extractPending does nothing while a read is in flight.
void DayRememberPass::read(DayMemory& m, std::vector<DayLine> lines, int taken) {
  m.extracting = true;
  const QString root = m.root();
  std::vector<DayLine> context;
  for (const DayLine& l : m.previousTail)
    if (std::none_of(m.forgotten.begin(), m.forgotten.end(), [&](const DayMemory::Span& s) { return inside(l.t, s); }) &&
        !Confidential::covers(l.t, l.t, root))
      context.push_back(l);
  // The tail is updated before the background read, so the next batch's context is already set
  // even if this read is slow.
  m.previousTail.assign(lines.end() - std::min<std::ptrdiff_t>(contextTail, static_cast<std::ptrdiff_t>(lines.size())),
                        lines.end());

  QString batch = DayMemory::batchPrompt(lines, context);
  QStringList noted;
  for (const RememberNote& n : m.todayNotes) noted << n.text;
  // The model sees the newest notedWindow texts; combine gets all of today's noted texts.
  const QStringList alreadyNoted = noted.mid(std::max<qsizetype>(0, noted.size() - notedWindow));
  const QStringList names = m.names();
  const double from = lines.front().t, to = lines.back().t;

  // m is captured by reference; only the main-thread step checks life before touching it.
  Dispatch::background([this, life = m.alive(), &m, model = m.model, batch = std::move(batch), lines = std::move(lines),
                        alreadyNoted, noted, names, from, to, taken] {
    const QString owner = names.isEmpty() ? QStringLiteral("the person") : names.front();
    const auto items = RememberModel::extract(*model, batch, alreadyNoted, owner, 0);
    const auto keywords = KeywordPass::extract(lines);
    std::vector<RememberNote> notes = DayMemory::combine(items, keywords, lines, from, to, noted, names);
    Dispatch::toMain([this, life, &m, notes = std::move(notes), to, taken]() mutable {
      if (life.expired()) return;  // the record is gone; its waiting lines stay for the next run
      finish(m, std::move(notes), to, taken);
    });
  });
}

void DayRememberPass::finish(DayMemory& m, std::vector<RememberNote> notes, double to, int taken) {
  m.extracting = false;
  const QString root = m.root();
  // Forgotten and confidential spans are checked again on return, so a forget made during the read
  // still removes overlapping notes.
  std::erase_if(notes, [&](const RememberNote& n) {
    return std::any_of(m.forgotten.begin(), m.forgotten.end(),
                       [&](const DayMemory::Span& s) { return n.from <= s.to && n.to >= s.from; }) ||
           Confidential::covers(n.from, n.to, root);
  });
  if (notes.empty()) {
    if (taken) m.onIO([root, taken] { dropWaiting(root, taken); });
    return;
  }
  // Only a batch ending today adds to todayNotes, the list later batches are checked against.
  if (DayMemory::dayName(to) == m.today()) m.todayNotes.insert(m.todayNotes.end(), notes.begin(), notes.end());
  // The batch leaves the waiting file only after its notes are filed, so a
  // quit during the read loses nothing.
  m.onIO([root, notes = std::move(notes), model = m.model, taken] {
    DayMemory::appendNotes(root, notes, *model);
    dropWaiting(root, taken);
  });
  if (m.onChange) m.onChange();
}

// The counter rises by the number of lines parked.
void DayRememberPass::park(DayMemory& m, int taken) {
  std::vector<DayLine> lines = std::move(m.pending);
  m.pending.clear();
  m.pendingChars = 0;
  m.lastExtract = m.wallClock->now();
  m.rememberWaiting += static_cast<int>(lines.size());
  // Lines drained from the head of the file go back to its end with the rest.
  m.onIO([&m, lines = std::move(lines), taken] {
    const QString root = m.rootBox();
    dropWaiting(root, taken);
    DayMemory::appendJSONL(lines, waitingFile(root));
  });
}

void DayRememberPass::drainWaiting(DayMemory& m, double now) {
  // Draining waits for normal mode, no read or drain in flight, no pending lines and at least
  // drainSpacing since the last drain.
  if (m.lightActive() || m.extracting || m.drainingWaiting || !m.pending.empty() ||
      now - m.lastDrainAt < drainSpacing)
    return;
  // The first eligible call only counts the waiting file; draining starts on a later call once the
  // count is in.
  if (!m.rememberWaitingCounted) {
    count(m);
    return;
  }
  if (m.rememberWaiting < 1) return;
  m.drainingWaiting = true;
  m.lastDrainAt = now;
  drainOne(m);
}

void DayRememberPass::count(DayMemory& m) {
  m.rememberWaitingCounted = true;
  // drainingWaiting is raised here so no drain starts until the count has arrived on the main
  // thread.
  m.drainingWaiting = true;
  m.onIO([&m, life = m.alive()] {
    const int n = static_cast<int>(DayMemory::readJSONL<DayLine>(waitingFile(m.rootBox())).size());
    Dispatch::toMain([&m, life, n] {
      if (life.expired()) return;
      m.rememberWaiting = n;
      m.drainingWaiting = false;
    });
  });
}

void DayRememberPass::drainOne(DayMemory& m) {
  m.onIO([this, &m, life = m.alive()] {
    const QString root = m.rootBox();
    const auto lines = DayMemory::readJSONL<DayLine>(waitingFile(root));
    const int n = DeferredRemember::nextBatch(lines, parkedSeconds, parkedChars, DayMemory::dayName);
    // nextBatch gives how many lines from the head form the next batch.
    const std::vector<DayLine> batch(lines.begin(), lines.begin() + n);
    std::vector<DayLine> kept;
    if (!batch.empty()) {
      const auto dayFile = DayMemory::readDayFile(root + QStringLiteral("/Transcripts/") +
                                                  DayMemory::dayName(batch.front().t) + QStringLiteral(".jsonl"));
      kept = DeferredRemember::stillThere(batch, dayFile.value_or(std::vector<DayLine>{}),
                                          [root](double t) { return Confidential::covers(t, t, root); });
    }
    // Nothing left to read: the batch goes at once. Otherwise it stays
    // until its notes are filed.
    if (kept.empty()) dropWaiting(root, std::max(n, 1));
    // rest leaves out this batch, even though a batch still being read stays in the file until its
    // notes are filed.
    const int rest = static_cast<int>(lines.size()) - n;
    Dispatch::toMain([this, &m, life, kept = std::move(kept), n, rest] {
      if (life.expired()) return;
      m.rememberWaiting = rest;
      m.drainingWaiting = false;
      if (kept.empty()) return;
      NSLog("Quillon: Remember: on the charger, reading %d line(s) that waited on battery; %d still waiting",
            static_cast<int>(kept.size()), rest);
      m.pending.insert(m.pending.end(), kept.begin(), kept.end());
      m.pendingChars = DayMemory::characterCount(m.pending);
      // finish or extractPending then drops exactly these n lines from the file's head.
      drainedTaken_ = n;
      extractPending(m, true);
    });
  });
}

// Renders with the record's model, so the list's wording reflects whether that model is available.
void DayRememberPass::renderNotes(const QString& root, const QString& day) {
  DayMemory::renderRemember(root, day, *m_.model);
}
