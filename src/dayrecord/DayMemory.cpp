/*
 * Builds and runs the day record. Construction wires the clock, a default attention sink, the
 * record's own Remember pass, the io state and the serial io queue. File work goes onto that queue
 * through onIO, flushIO and settleIO. Results that change main-thread fields come back through
 * Dispatch::toMain, and each hop first checks a weak copy of life_. The file also derives every
 * day path from the root, names days and clock times in the current zone, and assembles the live
 * state document.
 */
#include "dayrecord/DayMemory.h"
#include "dayrecord/DayMemoryIO.h"

#include "core/Bundle.h"
#include "core/DayNames.h"
#include "core/Settings.h"
#include "dayrecord/RememberPass.h"
#include "platform/model/LanguageModel.h"
#include "platform/paths/AppPaths.h"
#include "segments/SegmentZones.h"

#include <QDate>
#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>
#include <cmath>

namespace {
// Shared by every record as the attention target until the owner sets another.
AttentionSink noAttention;
}  // namespace

DayMemory& DayMemory::shared() {
  static DayMemory* one = new DayMemory();  // lives until the process ends
  return *one;
}

DayMemory::DayMemory(const Clock& clock)
    : wallClock(&clock),
      attention(&noAttention),
      model(LanguageModel::none()),
      ownRemember_(std::make_unique<DayRememberPass>(*this)),
      ioState_(std::make_unique<IOState>()),
      io_(std::make_unique<SerialQueue>(Bundle::label(QStringLiteral("daymemory")))) {
  remember = ownRemember_.get();
  lastExtract = wallClock->now();
  // The outage callbacks are installed once here, before any io work can need them.
  tellDiskOutages();
}

// A day file the disk refuses is told to the owner once, and once more when
// what waited has been written: the lines are only in memory meanwhile.
void DayMemory::tellDiskOutages() {
  AppendBacklog& backlog = ioState_->backlog;
  std::weak_ptr<int> life = life_;
  // The backlog calls this from work on the io queue. The notice hops to the main thread, because
  // `attention` belongs there.
  backlog.onRefused = [this, life](const QString& path, const QString& reason) {
    Dispatch::toMain([this, life, path, reason] {
      if (life.expired()) return;
      attention->notice(QStringLiteral("Quillon can't save what is said"),
                        QStringLiteral("%1 could not be written (%2). What is said waits in memory and is saved as "
                                       "soon as the disk takes it again.")
                            .arg(path, reason),
                        false);
    });
  };
  backlog.onWrittenAgain = [this, life](qint64 written, qint64 lost) {
    Dispatch::toMain([this, life, written, lost] {
      if (life.expired()) return;
      QString text = QStringLiteral("The %1 line(s) that waited were written to the day's files.").arg(written);
      // The lost count is added only when lines were actually dropped.
      if (lost > 0)
        text += QStringLiteral(" %1 line(s) were lost: the disk stayed full longer than Quillon could keep them in "
                               "memory.")
                    .arg(lost);
      attention->notice(QStringLiteral("What was said is saved again"), text, false);
    });
  };
}

// The clock and the passes it was handed may be gone by now: only what needs
// neither is finished.
DayMemory::~DayMemory() {
  // sync blocks until earlier queued work and this block have run, so no queued write is lost
  // before io_ is destroyed. Forcing renders every due day whatever the time passed.
  io_->sync([this] {
    ioState_->backlog.retry();
    ioState_->transcripts.renderDue(0, true);
  });
}

void DayMemory::setSupportDir(const QString& supportDir) { liveCallsDir = supportDir + QStringLiteral("/LiveCalls"); }

void DayMemory::setPaths(const AppPaths& paths) { setSupportDir(paths.supportDir); }

void DayMemory::setRoot(const QString& root) {
  // root_ serves the main thread, while rootCopy_, guarded by rootLock_, is the copy that rootBox
  // reads from other threads.
  const bool changed = root != root_;
  root_ = root;
  {
    std::lock_guard<std::mutex> guard(rootLock_);
    rootCopy_ = root;
  }
  // Setting the same root again reloads and purges nothing.
  if (changed) {
    reloadToday();
    restoreForgets();
    // What an earlier delete everything could not remove yet.
    onIO([this, root, live = liveCallsDir] {
      purgeDeleting(root);
      purgeDeleting(live);
    });
  }
}

QString DayMemory::rootBox() const {
  std::lock_guard<std::mutex> guard(rootLock_);
  return rootCopy_;
}

void DayMemory::onIO(std::function<void()> block) { io_->async(std::move(block)); }

void DayMemory::flushIO() {
  // Runs on the io queue, reading the clock there, and forces every pending render.
  io_->sync([this] { settleIO(wallClock->now(), true); });
}

void DayMemory::settleIO(double now, bool force) {
  IOState& s = *ioState_;
  // retry answers false while some lines still wait for the disk.
  const bool linesWait = !s.backlog.retry();
  // A rewrite answers true once it has succeeded and is then dropped; a failed one stays for the
  // next settle.
  std::erase_if(s.rewrites, [](const std::function<bool()>& rewrite) { return rewrite(); });
  for (auto it = s.waitingDays.begin(); it != s.waitingDays.end();) {
    // A day whose lines still wait in the backlog is not yet marked touched, so its Markdown is
    // not rendered from a day file that lacks them.
    if (s.backlog.waits(it->first)) {
      ++it;
      continue;
    }
    s.transcripts.touched(it->second.first, it->second.second);
    it = s.waitingDays.erase(it);
  }
  const bool rendersWait = s.transcripts.renderDue(now, force);
  // Remembered so a later tick knows whether io work is still owed.
  ioWaiting_ = linesWait || rendersWait || !s.rewrites.empty();
}

void DayMemory::reloadToday() {
  // The notes are read on the calling thread, then the whole list replaces todayNotes on the main
  // thread, and onChange is told.
  auto notes = readJSONL<RememberNote>(rememberLog(today()));
  Dispatch::toMain([this, life = std::weak_ptr<int>(life_), notes = std::move(notes)]() mutable {
    if (life.expired()) return;
    todayNotes = std::move(notes);
    if (onChange) onChange();
  });
}

// ---- Paths -------------------------------------------------------------------------

QString DayMemory::transcriptsDir() const { return root_ + QStringLiteral("/Transcripts"); }
QString DayMemory::transcriptLog(const QString& day) const { return transcriptsDir() + QLatin1Char('/') + day + QStringLiteral(".jsonl"); }
QString DayMemory::transcriptMD(const QString& day) const { return transcriptsDir() + QLatin1Char('/') + day + QStringLiteral(".md"); }
QString DayMemory::rememberLog(const QString& day) const { return root_ + QStringLiteral("/Remember/") + day + QStringLiteral(".jsonl"); }
QString DayMemory::stateFile() const { return transcriptsDir() + QStringLiteral("/live-state.json"); }
QString DayMemory::liveFile(const QString& day) const { return liveFile(liveCallsDir, day); }
QString DayMemory::liveFile(const QString& dir, const QString& day) {
  // Each day's feed sits in its own folder, "<day> 000000 Always On/live.ndjson".
  return dir + QLatin1Char('/') + day + QStringLiteral(" 000000 Always On/live.ndjson");
}

// ---- Names ---------------------------------------------------------------------------

QString DayMemory::dayName(double t) { return DayNames::day(t); }
QString DayMemory::clock(double t) { return DayNames::clock(t); }
QString DayMemory::today() const { return dayName(wallClock->now()); }

QString DayMemory::longDay(const QString& day) {
  const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
  // Text not in yyyy-MM-dd form comes back unchanged.
  if (!date.isValid()) return day;
  // The C locale gives English day and month names whatever the system locale is.
  return QLocale::c().toString(date, QStringLiteral("dddd, MMMM d, yyyy"));
}

QString DayMemory::segmentName(double t) {
  // The fractional second is dropped: 12.9 becomes 12, and -0.5 becomes -1.
  return SegmentZones::offsetStamp(std::floor(t), QTimeZone::systemTimeZone());
}

void DayMemory::zoneChanged() { DayNames::refreshZone(); }

// ---- Live state ----------------------------------------------------------------------

QJsonObject DayMemory::stateDocument() const {
  // The clock is read once, so "updatedAt" and "day" describe the same moment.
  const double now = wallClock->now();
  const QString day = dayName(now);
  QJsonObject doc{{QStringLiteral("updatedAt"), now},
                  {QStringLiteral("day"), day},
                  {QStringLiteral("transcript"), transcriptLog(day)},
                  {QStringLiteral("remember"), rememberLog(day)}};
  if (offRecordSince) doc.insert(QStringLiteral("offRecordSince"), *offRecordSince);
  if (!recentLines.empty()) doc.insert(QStringLiteral("lastLineAt"), recentLines.back().t);
  if (settings) {
    const double epoch = settings->doubleForKey(QStringLiteral("forgetEpoch"));
    // The epoch is written only when it is positive.
    if (epoch > 0) doc.insert(QStringLiteral("epoch"), epoch);
  }
  QJsonArray spans;
  for (const Span& s : forgotten)
    if (s.to > now - 86400) spans.append(QJsonArray{s.from, s.to});
  doc.insert(QStringLiteral("forgotten"), spans);
  return doc;
}
