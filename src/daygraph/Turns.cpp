/*
 * Assembles a day's speaker turns from the diarization answers of its segments, giving unnamed
 * voices letters shared across the whole day. segmentsOf lists the segments, from disk and
 * optionally from cache-only answers. turns() diarizes each segment, labels every speaker id,
 * shifts turn times by the segment start and sorts them. The lettered voices of the last assembly
 * are stored per day in a mutex-guarded table that dayVoices reads. Voice samples are grouped per
 * label and trimmed to the longest few.
 */
#include "daygraph/Turns.h"

#include "daygraph/Diarize.h"
#include "daygraph/GivenNames.h"
#include "dayrecord/DayMemory.h"

#include <QDir>
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace DayGraph {
namespace {
// Every read and write of dayVoicesTable goes through this lock.
std::mutex dayVoicesLock;
std::map<QString, std::vector<DayVoice>> dayVoicesTable;

QStringList namesIn(const QString& folder, const QString& day, const QString& suffix) {
  QStringList out;
  for (const QString& name : QDir(folder).entryList(QDir::Files))
    if (name.startsWith(day) && name.endsWith(suffix)) out << name;
  return out;
}

// The day's segments: those on disk, and with `cachedOnly` those known only
// from the cache. Audio on disk wins over its cache-only twin, and the
// offset form of a name over the older form of the same start.
QStringList segmentsOf(const QString& root, const QString& day, const Context& context, bool cachedOnly,
                       bool closedOnly) {
  QStringList names = segmentFiles(root, day);
  std::set<double> seen;
  // The segment being recorded stays out, also through its cache.
  if (closedOnly && !names.isEmpty() && day == DayMemory::dayName(context.clock->now()))
    seen.insert(DayMemory::segmentStart(names.takeLast()).value_or(-1));
  if (!cachedOnly) return names;
  QStringList cached;
  for (const QString& name : namesIn(diarizeCacheDir(root), day, QStringLiteral(".json")))
    cached << name.chopped(5) + QStringLiteral(".aac");
  // Longer names sort first, so when two names share a start, the dedup below keeps the longer
  // one.
  std::sort(cached.begin(), cached.end(), [](const QString& a, const QString& b) {
    return a.size() != b.size() ? a.size() > b.size() : a > b;
  });
  QStringList kept;
  // Disk names come before cached ones here, so a segment on disk wins over its cache-only twin.
  for (const QString& name : names + cached) {
    const auto start = DayMemory::segmentStart(name);
    if (start && seen.insert(*start).second) kept << name;
  }
  return DayMemory::chronological(kept);
}

// A print is compared only with the print that first took each letter. A match needs equal length
// and cosine ≥ 0.6; an empty print never matches and always takes a new letter.
QString letterFor(const std::vector<double>& emb, std::vector<DayVoice>& voices) {
  for (const DayVoice& v : voices)
    if (!emb.empty() && v.emb.size() == emb.size() && cosine(v.emb, emb) >= sameVoiceCosine) return v.label;
  const QString label = voiceLabel(voices.size());
  voices.push_back({label, emb});
  return label;
}
}  // namespace

QStringList segmentFiles(const QString& root, const QString& prefix) {
  return DayMemory::chronological(namesIn(root, prefix, QStringLiteral(".aac")));
}

QString voiceLabel(size_t index) {
  QString letters;
  // Bijective base 26: index 0 gives "A", 25 gives "Z", 26 gives n = 27, then 'A' and n = 1, then
  // 'A', so "AA"; 27 gives "AB".
  for (size_t n = index + 1; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'A' + static_cast<char16_t>((n - 1) % 26)));
  return QStringLiteral("Voice ") + letters;
}

double cosine(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  // A zero-length vector yields 0 instead of a NaN from dividing by zero.
  if (na <= 0 || nb <= 0) return 0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

std::optional<QString> speaker(double from, double to, const std::vector<Turn>& turns) {
  std::map<QString, double> spoken;
  for (const Turn& t : turns)
    if (from < t.to && t.from < to) spoken[t.speaker] += std::min(to, t.to) - std::max(from, t.from);
  if (spoken.empty()) return std::nullopt;
  // On a tie, max_element keeps the first label in map order.
  return std::max_element(spoken.begin(), spoken.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

std::vector<DayVoice> dayVoices(const QString& day) {
  std::lock_guard lock(dayVoicesLock);
  const auto it = dayVoicesTable.find(day);
  return it == dayVoicesTable.end() ? std::vector<DayVoice>{} : it->second;
}

DayTurns turns(const QString& root, const QString& day, const Context& context, bool cachedOnly, bool closedOnly) {
  const QString cacheDir = diarizeCacheDir(root);
  const std::map<QString, QString> given = givenNames(root, day);
  // Letters start afresh for each assembly and hold across the segments of this one day.
  std::vector<DayVoice> voices;
  DayTurns out;
  for (const QString& name : segmentsOf(root, day, context, cachedOnly, closedOnly)) {
    const auto start = DayMemory::segmentStart(name);
    if (!start) continue;
    const auto answer = diarize(root + QLatin1Char('/') + name, cacheDir, cachedOnly, context);
    if (!answer) continue;

    const std::map<QString, QString> scriptNames = answerNames(*answer);

    const QJsonObject speakers = answer->value(QStringLiteral("speakers")).toObject();
    std::map<QString, QString> labels;
    for (auto it = speakers.begin(); it != speakers.end(); ++it) {  // ids in ascending order
      const QString& id = it.key();
      const auto named = scriptNames.find(id);
      // A given name overrides a script name, which overrides a letter; letterFor runs only for
      // unnamed ids, so named speakers take no letter.
      QString label = named != scriptNames.end()
                          ? named->second
                          : letterFor(embeddingOf(it.value().toObject()), voices);
      if (const auto g = given.find(name + QLatin1Char('/') + id); g != given.end()) label = g->second;
      labels[id] = label;
      const QJsonValue duration = it.value().toObject().value(QStringLiteral("duration"));
      out.samples[label].push_back({name, id, duration.isDouble() ? duration.toDouble() : 0.0, 0});
    }

    for (const AnswerTurn& t : answerTurns(*answer)) {
      const auto label = labels.find(t.speaker);
      // A turn whose id is missing from "speakers" gets the bare label "Voice".
      out.turns.push_back({*start + t.start, *start + t.end, label != labels.end() ? label->second : QStringLiteral("Voice"),
                           name + QLatin1Char('/') + t.speaker});
    }
  }
  {
    std::lock_guard lock(dayVoicesLock);
    // The day's entry is replaced outright, even by an empty list.
    dayVoicesTable[day] = voices;
  }
  // A stable sort keeps segment order for turns with equal starts.
  std::stable_sort(out.turns.begin(), out.turns.end(), [](const Turn& a, const Turn& b) { return a.from < b.from; });
  for (const DayVoice& v : voices) out.voices << v.label;
  for (auto& [label, list] : out.samples) {
    std::stable_sort(list.begin(), list.end(),
                     [](const VoiceSample& a, const VoiceSample& b) { return a.seconds > b.seconds; });
    if (list.size() > samplesKept) list.resize(samplesKept);
  }
  return out;
}
}  // namespace DayGraph
