// Forgetting a span: the words leave memory at once, then the io queue takes
// them out of the audio, the day files, the Remember notes, kept meetings,
// the live feed and the slide snapshots.
#include "core/Files.h"
#include "core/JsonLines.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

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
    forgetFiles(job);
    rewriteLive(liveDir, job.from, job.to);
    writeState(job.root, state);
    removeSnapshots(job.root, job.from, job.to);
    NSLog("Quillon Forget: removed %@ to %@", clock(job.from), clock(job.to));
  });
}

// The file half of a forget, on the io queue: audio, day files, notes and
// meetings, then the lines under removed notes go back to the Remember pass.
void DayMemory::forgetFiles(const ForgetJob& job) {
  const QString& root = job.root;
  const double from = job.from, to = job.to;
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
    auto lines = readDayFile(path);
    if (!lines) continue;  // unreadable: never replaced by what could not be read
    eraseInside(*lines, from, to);
    writeJSONL(*lines, path);
    renderTranscript(root, day);
  }
  for (const QString& day : touchedDays(from, to)) {
    const QString path = root + QStringLiteral("/Remember/") + day + QStringLiteral(".jsonl");
    if (!QFileInfo::exists(path)) continue;
    const auto bytes = Files::read(path);
    if (!bytes) continue;
    std::vector<RememberNote> notes;
    for (const QJsonObject& o : JsonLines::parse(*bytes))
      if (auto n = RememberNote::fromJson(o); n && (n->from > to || n->to < from)) notes.push_back(*n);
    writeJSONL(notes, path);
    remember->renderNotes(root, day);
  }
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
