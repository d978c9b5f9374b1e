// Forgetting a span: the words leave memory at once, then the io queue takes
// them out of the audio, the day files, the Remember notes, kept meetings,
// the live feed and the slide snapshots.
#include "core/Files.h"
#include "core/Json.h"
#include "core/JsonLines.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/DayMemoryIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double forgetGuard = 6;      // lines heard this long after a forget that ends now are dropped
constexpr double guardWhenWithin = 5;  // only a forget ending this close to now sets the guard

bool inside(double t, double from, double to) { return from <= t && t <= to; }

void eraseInside(std::vector<DayLine>& lines, double from, double to) {
  std::erase_if(lines, [&](const DayLine& l) { return inside(l.t, from, to); });
}

}  // namespace

struct DayMemory::ForgetJob {
  QString root;
  QString today;
  double from = 0;
  double to = 0;
  bool stopped = false;  // this forget stopped the recorder
  std::vector<Span> noteSpans;
  QSet<QString> settled;
  ToolRun run;
};

void DayMemory::forget(double from, double to) {
  if (root_.isEmpty() || !(to > from)) return;
  const double now = wallClock->now();
  forgotten.push_back({from, to});
  if (std::fabs(to - now) < guardWhenWithin) forgetGuardUntil = now + forgetGuard;

  eraseInside(pending, from, to);
  pendingChars = characterCount(pending);

  std::vector<Span> noteSpans;
  std::erase_if(todayNotes, [&](const RememberNote& n) {
    if (n.from <= to && n.to >= from) {
      noteSpans.push_back({n.from, n.to});
      return true;
    }
    return false;
  });
  eraseInside(recentLines, from, to);
  eraseInside(heldDictation, from, to);
  eraseInside(previousTail, from, to);

  lastForget = LastForget{from, to, now};
  if (settings) settings->set(QStringLiteral("forgetEpoch"), now);

  const bool stopped = isRecording && isRecording();
  if (stopped && stopRecorder) stopRecorder();
  // Taken after the stop and before anything can start the recorder again:
  // a file that is not here yet is a new recording the cut must not touch.
  ForgetJob job{root_, dayName(now), from, to, stopped, std::move(noteSpans), recordingFiles(root_), ffmpegRun};
  if (onForget) onForget(from, to);
  if (onChange) onChange();
  if (onCloudForget) onCloudForget(from, to);

  const QJsonObject state = stateDocument();
  const QString liveDir = liveCallsDir;
  onIO([this, job = std::move(job), state, liveDir] {
    // First, so that a crash halfway still withholds the span after a restart.
    appendForgotten(job.root, {job.from, job.to});
    forgetWaiting(job.from, job.to);
    forgetFiles(job);
    if (!liveDir.isEmpty())
      for (const QString& day : touchedDays(job.from, job.to)) {
        const QString feed = liveFile(liveDir, day);
        untilWritten(feed, [feed, from = job.from, to = job.to] { return rewriteLiveFile(feed, from, to); });
      }
    writeState(job.root, state);
    removeSnapshots(job.root, job.from, job.to);
    NSLog("Quillon Forget: removed %@ to %@", clock(job.from), clock(job.to));
  });
}

// A session's raw head from before the span's end may hold some of it and
// would become a segment later: it goes (its session has been stopped).
void DayMemory::forgetSessionHeads(const QString& root, double to) {
  static const QRegularExpression name(QStringLiteral("^\\.quillon-head-(\\d+)-\\d+\\.pcm$"));
  for (const QString& head : QDir(root).entryList({QLatin1String(sessionHeadPrefix) + QLatin1Char('*')},
                                                  QDir::Files | QDir::Hidden)) {
    const QRegularExpressionMatch m = name.match(head);
    if (m.hasMatch() && m.captured(1).toDouble() / 1000.0 < to) QFile::remove(root + QLatin1Char('/') + head);
  }
}

// Lines that still wait for a full disk are forgotten too, or they would
// come back when it takes writes again.
void DayMemory::forgetWaiting(double from, double to) {
  AppendBacklog& backlog = ioState_->backlog;
  backlog.retry();
  backlog.dropWhere([&](const QByteArray& encoded) {
    const auto row = Json::decodeObject(encoded);
    if (!row) return false;
    if (auto line = DayLine::fromJson(*row)) return inside(line->t, from, to);
    const QJsonValue end = row->value(QStringLiteral("endEpochMs"));  // a live-feed row
    return end.isDouble() && inside(end.toDouble() / 1000.0, from, to);
  });
}

// Lines parked for the charger are words on disk like the day file's: the
// same span goes from the waiting file, and its count is taken again.
void DayMemory::forgetParked(const QString& root, double from, double to) {
  const QString path = root + QStringLiteral("/Transcripts/remember-waiting.jsonl");
  if (!QFileInfo::exists(path)) return;
  untilWritten(path, [root, path, from, to] {
    std::optional<std::vector<DayLine>> lines = readDayFile(path);
    if (!lines) return true;  // unreadable: never replaced by what could not be read
    const size_t before = lines->size();
    eraseInside(*lines, from, to);
    if (lines->size() == before) return true;
    return lines->empty() ? Files::removeInside(root, path) : writeJSONL(*lines, path);
  });
  Dispatch::toMain([this, life = std::weak_ptr<int>(life_)] {
    if (!life.expired()) rememberWaitingCounted = false;
  });
}

void DayMemory::untilWritten(const QString& path, std::function<bool()> rewrite) {
  if (rewrite()) return;
  NSLog("Quillon Forget: could not rewrite %@ (%@); trying again until the disk takes writes", path,
        QString::fromLocal8Bit(std::strerror(errno)));
  ioState_->rewrites.push_back(std::move(rewrite));
  ioWaiting_ = true;
}

// The file half of a forget, on the io queue: audio, day files, notes and
// meetings, then the lines under removed notes go back to the Remember pass.
void DayMemory::forgetFiles(const ForgetJob& job) {
  const QString& root = job.root;
  const double from = job.from, to = job.to;
  forgetSessionHeads(root, to);
  if (job.stopped) waitForQuietFiles(root);  // the encoder's last frames land before anything is cut
  const std::vector<PendingCut> failed = cutAudio(root, from, to, job.run, &job.settled);
  retryPendingCuts(root, job.run);
  addPendingCuts(root, failed);

  const QString transcripts = root + QStringLiteral("/Transcripts/");
  std::vector<DayLine> gone;
  for (const QString& day : days(from, to))
    for (const DayLine& l : readDayFile(transcripts + day + QStringLiteral(".jsonl")).value_or(std::vector<DayLine>{}))
      if (inside(l.t, from, to)) gone.push_back(l);

  for (const QString& day : touchedDays(from, to)) {
    const QString path = transcripts + day + QStringLiteral(".jsonl");
    if (!QFileInfo::exists(path)) continue;
    untilWritten(path, [root, day, path, from, to] {
      auto lines = readDayFile(path);
      if (!lines) return true;  // unreadable: never replaced by what could not be read
      eraseInside(*lines, from, to);
      if (!writeJSONL(*lines, path)) return false;
      renderTranscript(root, day);
      return true;
    });
  }
  for (const QString& day : touchedDays(from, to)) {
    const QString path = root + QStringLiteral("/Remember/") + day + QStringLiteral(".jsonl");
    if (!QFileInfo::exists(path)) continue;
    untilWritten(path, [this, root, day, path, from, to] {
      const auto bytes = Files::read(path);
      if (!bytes) return true;
      std::vector<RememberNote> notes;
      for (const QJsonObject& o : JsonLines::parse(*bytes))
        if (auto n = RememberNote::fromJson(o); n && (n->from > to || n->to < from)) notes.push_back(*n);
      if (!writeJSONL(notes, path)) return false;
      remember->renderNotes(root, day);
      return true;
    });
  }
  forgetParked(root, from, to);
  purgeMeetings(root, from, to, gone);

  if (job.noteSpans.empty()) return;
  std::vector<DayLine> again;
  for (const DayLine& l : readDayFile(transcripts + job.today + QStringLiteral(".jsonl"))
                              .value_or(std::vector<DayLine>{})) {
    if (inside(l.t, from, to)) continue;
    if (std::any_of(job.noteSpans.begin(), job.noteSpans.end(),
                    [&](const Span& s) { return inside(l.t, s.from, s.to); }))
      again.push_back(l);
  }
  if (again.empty()) return;
  Dispatch::toMain([this, life = std::weak_ptr<int>(life_), again] {
    if (life.expired()) return;
    for (const DayLine& l : again)
      if (std::none_of(forgotten.begin(), forgotten.end(), [&](const Span& s) { return inside(l.t, s.from, s.to); }))
        pending.push_back(l);
    pendingChars = characterCount(pending);
    remember->extractPending(*this, false);
  });
}
