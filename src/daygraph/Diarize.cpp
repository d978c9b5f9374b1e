/*
 * Runs the engine's diarization script on one recorded segment and caches its JSON answer in the
 * diarize folder. `diarize` tries the cache first. A cached answer counts only when made with the
 * current threshold and, unless only the cache is wanted, for a file of the same size. Otherwise
 * it starts python3 through ChildProcess with a time limit that grows with the segment, then
 * stores the answer. The other functions read turns, names and embeddings out of such an answer,
 * skipping entries of the wrong kind.
 */
#include "daygraph/Diarize.h"

#include "core/Files.h"
#include "core/Json.h"
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace DayGraph {
namespace {
// A higher niceness leaves more of the processor to other work; 19 is the lowest priority.
constexpr int batteryNiceness = 19;
constexpr int mainsNiceness = 10;

bool reusable(const QJsonObject& answer, qint64 size, bool cachedOnly) {
  const QJsonValue threshold = answer.value(QStringLiteral("threshold"));
  // An answer made with another threshold is never reused, not even when only the cache is wanted.
  if (!threshold.isDouble() || threshold.toDouble() != diarizeThreshold) return false;
  if (cachedOnly) return true;
  const QJsonValue stored = answer.value(QStringLiteral("size"));
  // A segment whose size changed since its answer was stored is run again.
  return stored.isDouble() && stored.toDouble() == static_cast<double>(size);
}

// A script that hangs must not hold the voices queue for good, yet a long
// segment needs its time: the limit grows with the recording.
double limitFor(const QString& segment, const Context& context) {
  const auto start = DayMemory::segmentStart(QFileInfo(segment).fileName());
  // Example: a scriptLimit of 600 and an 1800 s segment give 1800. A file name without a start, or
  // an infinite length, leaves 600.
  const double length = start ? DayMemory::segmentEnd(segment, *start) - *start : 0;
  return std::max(context.scriptLimit, std::isfinite(length) ? length : 0.0);
}
}  // namespace

QString diarizeCacheDir(const QString& root) { return root + QStringLiteral("/Transcripts/diarize"); }

QMap<QString, QString> libraryEnvironment(const QString& cacheDir) {
  // One variable naming the voice library file inside the cache folder.
  return {{QString::fromLatin1(voiceLibraryVariable), cacheDir + QLatin1Char('/') + QLatin1String(voiceLibraryFile)}};
}

ChildRequest diarizeRequest(const Context& context, const QStringList& args, double timeLimit,
                            const QMap<QString, QString>& env) {
  ChildRequest request;
  request.program = QStringLiteral("/usr/bin/python3");
  request.args = QStringList{context.engine + QLatin1Char('/') + QLatin1String(diarizeScript)} + args;
  request.prependPath = true;  // ffmpeg on the child PATH, whatever ours holds
  request.env = env;
  request.timeLimit = timeLimit;
  request.captureStderr = false;
  request.group = context.children;
  // On battery the script runs at the lowest priority, on mains at a middle one.
  request.niceness = context.battery() ? batteryNiceness : mainsNiceness;
  return request;
}

ChildResult runDiarizeScript(const Context& context, const QStringList& args, double timeLimit,
                             const QMap<QString, QString>& env) {
  return ChildProcess::run(diarizeRequest(context, args, timeLimit, env));
}

std::vector<AnswerTurn> answerTurns(const QJsonObject& answer) {
  std::vector<AnswerTurn> out;
  for (const QJsonValue& v : answer.value(QStringLiteral("turns")).toArray()) {
    const QJsonObject t = v.toObject();
    const QJsonValue id = t.value(QStringLiteral("speaker")), start = t.value(QStringLiteral("start")),
                     end = t.value(QStringLiteral("end"));
    // A turn missing a text speaker or a numeric start or end is skipped.
    if (id.isString() && start.isDouble() && end.isDouble())
      out.push_back({id.toString(), start.toDouble(), end.toDouble()});
  }
  return out;
}

std::map<QString, QString> answerNames(const QJsonObject& answer) {
  std::map<QString, QString> out;
  const QJsonObject names = answer.value(QStringLiteral("names")).toObject();
  for (auto it = names.begin(); it != names.end(); ++it)
    if (it.value().isString()) out[it.key()] = it.value().toString();
  return out;
}

std::vector<double> embeddingOf(const QJsonObject& speaker) {
  std::vector<double> out;
  const QJsonValue value = speaker.value(QStringLiteral("embedding"));
  if (!value.isArray()) return out;
  for (const QJsonValue& v : value.toArray()) {
    // Any item that is not a number empties the whole result, so a partial vector is never
    // answered.
    if (!v.isDouble()) return {};
    out.push_back(v.toDouble());
  }
  return out;
}

std::optional<QJsonObject> diarize(const QString& segment, const QString& cacheDir, bool cachedOnly,
                                   const Context& context) {
  const QFileInfo info(segment);
  // A missing segment counts as size 0.
  const qint64 size = info.exists() ? info.size() : 0;
  const QString cachePath = cacheDir + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".json");
  if (const auto bytes = Files::read(cachePath)) {
    // A cache file that does not decode, or does not qualify, falls through to a run.
    if (const auto cached = Json::decodeObject(*bytes); cached && reusable(*cached, size, cachedOnly)) return cached;
  }
  if (cachedOnly) return std::nullopt;

  const ChildResult run = runDiarizeScript(context, {segment}, limitFor(segment, context), libraryEnvironment(cacheDir));
  // A run that did not start or timed out gives nothing and caches nothing, so the next call tries
  // again. The exit status is not looked at; only whether the output decodes decides.
  if (!run.started || run.timedOut) return std::nullopt;
  std::optional<QJsonObject> answer = Json::decodeObject(run.out);
  if (!answer) return std::nullopt;
  if (answer->value(QStringLiteral("ok")) != QJsonValue(true)) {
    // A "noSpeech" error becomes an empty successful answer, cached like any other so the segment
    // is not run again. Any other failure is not cached.
    if (!answer->value(QStringLiteral("error")).toString().contains(QStringLiteral("noSpeech"))) return std::nullopt;
    answer = QJsonObject{{"ok", true},
                         {"turns", QJsonArray()},
                         {"speakers", QJsonObject()},
                         {"names", QJsonObject()},
                         {"threshold", diarizeThreshold}};
  }
  // The size is stored so reusable can tell later whether the segment changed.
  answer->insert(QStringLiteral("size"), size);
  // The cache is written only when its folder can be made private; the answer is returned whether
  // or not the write succeeds.
  if (Files::ensurePrivateDir(cacheDir)) Files::writeAtomically(cachePath, Json::encode(*answer), Files::Durability::cached);
  return answer;
}
}  // namespace DayGraph
