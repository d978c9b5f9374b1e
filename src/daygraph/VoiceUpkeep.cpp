#include "daygraph/VoiceUpkeep.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "daygraph/Diarize.h"
#include "daygraph/Turns.h"
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <limits>
#include <set>

namespace DayGraph {
namespace {
constexpr double everyLine = std::numeric_limits<double>::infinity();
constexpr int pastDaysRepaired = 9;
}  // namespace

VoiceUpkeep::VoiceUpkeep(SerialQueue& workQ, const Context& context, Apply apply)
    : workQ_(workQ), context_(context), apply_(std::move(apply)) {}

void VoiceUpkeep::voiceBeat(const QString& root) {
  if (busy_.exchange(true)) return;
  workQ_.async([this, root] {
    beat(root);
    busy_.store(false);
  });
}

// Every step runs, whatever an earlier one found: a failed run only means
// its segment gives nothing yet.
void VoiceUpkeep::beat(const QString& root) {
  const double now = context_.clock->now();
  const QString today = DayMemory::dayName(now);
  const QString cacheDir = diarizeCacheDir(root);

  // Today's closed segments fill the cache; the one being recorded waits.
  const QStringList todays = segmentFiles(root, today);
  for (qsizetype i = 0; i + 1 < todays.size(); ++i)
    diarize(root + QLatin1Char('/') + todays[i], cacheDir, false, context_);
  const double before =
      todays.isEmpty() ? now : DayMemory::segmentStart(todays.last()).value_or(now);
  backfillDay(today, root, context_, false, before, apply_);

  pastSegments(root, today, now);

  if (!backfilledPast_) {
    backfilledPast_ = true;
    for (int k = 1; k <= pastDaysRepaired; ++k) {
      const QString day = DayMemory::dayName(now - k * 86400.0);
      rename(day, cacheDir);
      backfillDay(day, root, context_, true, everyLine, apply_);
    }
    if (context_.settings && !context_.settings->boolForKey(QString::fromLatin1(driftDoneKey)))
      driftRepair(root, now, before);
  }

  if (now - lastStrengthen_ > strengthenEvery) {
    lastStrengthen_ = now;
    run({QStringLiteral("--strengthen-day"), cacheDir, today});
    rename(today, cacheDir);
  }
}

// Past segments of the last ten days get their answers a few per beat, so
// catching up after a long pause is spread out; one that failed waits for
// the next launch.
void VoiceUpkeep::pastSegments(const QString& root, const QString& today, double now) {
  const QString cacheDir = diarizeCacheDir(root);
  std::set<QString> refreshed;
  int budget = pastRunsPerBeat;
  for (const QString& name : segmentFiles(root, QString())) {
    if (budget == 0) break;
    if (name.startsWith(today) || failedPast_.contains(name)) continue;
    const auto start = DayMemory::segmentStart(name);
    if (!start || now - *start >= pastHorizon) continue;
    const QString path = root + QLatin1Char('/') + name;
    if (diarize(path, cacheDir, true, context_)) continue;
    --budget;
    if (diarize(path, cacheDir, false, context_))
      refreshed.insert(DayMemory::dayName(*start));
    else
      failedPast_.insert(name);
  }
  for (const QString& day : refreshed) backfillDay(day, root, context_, true, everyLine, apply_);
}

// A one-time repair: lines that carry one of the drifted names but were
// spoken by another voice go back to that voice (the owner's to "You").
void VoiceUpkeep::driftRepair(const QString& root, double now, double before) {
  QSet<QString> names;
  if (const auto value = context_.settings->object(QString::fromLatin1(driftNamesKey)))
    for (const QJsonValue& v : value->toArray())
      if (const QString name = v.toString().trimmed(); !name.isEmpty()) names.insert(name);
  const QStringList owners = context_.owners();
  int total = 0;
  for (int k = 0; k <= pastDaysRepaired && !names.isEmpty(); ++k) {
    const QString day = DayMemory::dayName(now - k * 86400.0);
    std::vector<DayLine> lines =
        DayMemory::readJSONL<DayLine>(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"));
    if (std::none_of(lines.begin(), lines.end(), [&](const DayLine& l) { return l.who && names.contains(*l.who); }))
      continue;
    const DayTurns day_ = turns(root, day, context_, true, true);
    std::erase_if(lines, [before](const DayLine& l) { return l.t >= before; });
    std::vector<Change> changes = relabel(lines, day_.turns, owners, names);
    total += static_cast<int>(changes.size());
    if (!changes.empty())
      Dispatch::toMain([apply = apply_, changes = std::move(changes)]() mutable { apply(std::move(changes)); });
  }
  QStringList sorted(names.begin(), names.end());
  sorted.sort();
  NSLog("Quillon: drifted voice repair moved %d lines off %@", total, sorted.join(QStringLiteral(", ")));
  context_.settings->set(QString::fromLatin1(driftDoneKey), true);
}

// These runs change what the script knows rather than read a recording, so
// they run at the caller's priority; each has the script limit, so one hung
// run never stops the voices queue.
ChildResult VoiceUpkeep::run(const QStringList& args, const QMap<QString, QString>& env) const {
  ChildRequest request = diarizeRequest(context_, args, context_.scriptLimit, env);
  request.niceness.reset();
  return ChildProcess::run(request);
}

void VoiceUpkeep::rename(const QString& day, const QString& cacheDir) const {
  run({QStringLiteral("--rename-day"), cacheDir, day});
}

QJsonObject VoiceUpkeep::confirmSafe(const QString& name, const QStringList& srcs, const QString& root) const {
  const ChildResult result = run(QStringList{QStringLiteral("--confirm-safe"), name, diarizeCacheDir(root)} + srcs,
                                 {{QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1")}});
  if (!result.started || result.timedOut) return {{"ok", false}};
  return Json::decodeObject(result.out).value_or(QJsonObject{{"ok", false}});
}

void VoiceUpkeep::confirmVoice(const QString& name, const QString& segment, const QString& speakerId,
                               const QString& root, std::function<void(bool)> done) {
  workQ_.async([this, name, segment, speakerId, root, done = std::move(done)] {
    const QString cacheDir = diarizeCacheDir(root);
    const QString cache = cacheDir + QLatin1Char('/') + QFileInfo(segment).completeBaseName() + QStringLiteral(".json");
    const ChildResult result = run({QStringLiteral("--confirm"), name, cache, speakerId});
    const auto answer = result.started && !result.timedOut ? Json::decodeObject(result.out) : std::nullopt;
    const bool ok = answer && answer->value(QStringLiteral("ok")) == QJsonValue(true);
    if (ok) rename(segment.left(10), cacheDir);
    Dispatch::toMain([done, ok] { done(ok); });
  });
}
}  // namespace DayGraph
