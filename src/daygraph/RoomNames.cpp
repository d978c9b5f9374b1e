/*
 * Names speakers of a day in two ways. giveName finds the sources where a voice label spoke within
 * a span and saves the owner's name for each of them. On request, RoomNamer cuts the latest
 * stretch of the last two recording segments with ffmpeg and runs the diarization script on it off
 * the main thread. It labels unnamed speakers through LiveVoices, which compares voice prints with
 * the day's known voices. assignRoomNames then gives each line time the speaker who fills most of
 * its window, and the names reach the caller's callback on the main thread.
 */
#include "daygraph/RoomNames.h"

#include "core/Json.h"
#include "core/PrivateWorkDir.h"
#include "daygraph/GivenNames.h"
#include "daygraph/Speakers.h"
#include "daygraph/Turns.h"
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <set>

namespace DayGraph {
namespace {
constexpr double tailLead = 8;     // the tail starts this long before the earliest line
constexpr double windowBefore = 3.5;  // a line's words sit in these seconds before its stamp
constexpr double windowAfter = 0.5;
constexpr double holdsAtLeast = 1;
constexpr double holdsShare = 0.7;
constexpr double graceAfterTerm = 0.3;
}  // namespace

QStringList giveName(const QString& name, const QString& label, double from, double to, const QString& day,
                     const QString& root, const Context& context) {
  std::set<QString> srcs;
  // A turn counts if it overlaps the span at all. Turns without a source are left out, and the set
  // drops duplicates and sorts.
  for (const Turn& t : turns(root, day, context, false, false).turns)
    if (t.speaker == label && from < t.to && t.from < to && !t.src.isEmpty()) srcs.insert(t.src);
  const QStringList sorted(srcs.begin(), srcs.end());
  return !sorted.isEmpty() && saveGivenName(name, sorted, day, root) ? sorted : QStringList();
}

std::map<double, QString> assignRoomNames(const std::vector<double>& lines, const std::vector<AnswerTurn>& turns,
                                          const std::map<QString, QString>& names, double base,
                                          const QStringList& owners) {
  std::map<double, QString> out;
  for (const double t : lines) {
    // The window is measured from the tail's start: with base 1000 and a line at 1010, it runs
    // from 6.5 s to 10.5 s into the tail.
    const double from = t - base - windowBefore, to = t - base + windowAfter;
    std::map<QString, double> held;
    double all = 0;
    for (const AnswerTurn& turn : turns) {
      const double overlap = std::min(to, turn.end) - std::max(turn.start, from);
      if (overlap > 0) held[turn.speaker] += overlap, all += overlap;
    }
    const auto best = std::max_element(held.begin(), held.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // Example: A holds 2.5 s and B 1.0 s of a 4 s window, so all is 3.5. A wins, since 2.5 ≥ 1 and
    // 2.5 ≥ 0.7 × 3.5 = 2.45. With B at 1.5 s, 0.7 × 4 = 2.8 exceeds 2.5 and the line stays
    // unnamed. Ties go to the first speaker in key order.
    if (best == held.end() || best->second < holdsAtLeast || best->second < holdsShare * all) continue;
    const auto name = names.find(best->first);
    // A speaker with no name leaves the line unnamed; an owner's name becomes "You".
    if (name == names.end()) continue;
    out[t] = isOwner(name->second, owners) ? QStringLiteral("You") : name->second;
  }
  return out;
}

std::optional<QString> LiveVoices::label(const std::vector<double>& emb, double seconds, const QString& day) {
  if (emb.empty()) return std::nullopt;
  // A new day drops every voice learned live, kept prints included.
  if (day != day_) {
    voices_.clear();
    day_ = day;
  }
  // The letters the last assembly of the day gave stay the same live.
  for (const DayVoice& v : dayVoices(day))
    if (std::none_of(voices_.begin(), voices_.end(), [&](const Voice& l) { return l.label == v.label; }))
      voices_.push_back({v.label, {v.emb}});

  Voice* best = nullptr;
  // Starts below any cosine, so when a voice exists the first one scored becomes best.
  double bestScore = -2;
  for (Voice& v : voices_) {
    double score = -2;
    for (const auto& e : v.embs) score = std::max(score, cosine(emb, e));
    if (score > bestScore) best = &v, bestScore = score;
  }
  // A match of at least 0.5 reuses the voice. A speaker of 3 s or more also adds its print, and
  // only the newest eight prints per voice are kept, the oldest dropped.
  if (best && bestScore >= liveMatchCosine) {
    if (seconds >= liveKeepSeconds) {
      best->embs.push_back(emb);
      if (best->embs.size() > liveKeptPrints) best->embs.erase(best->embs.begin());
    }
    return best->label;
  }
  // An unmatched speaker shorter than 8 s gets no label. Otherwise the first letter from A to Z
  // not yet used names a new voice.
  if (seconds < liveNewVoiceSeconds) return std::nullopt;
  for (char16_t c = u'A'; c <= u'Z'; ++c) {
    const QString label = QStringLiteral("Voice ") + QChar(c);
    if (std::none_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.label == label; })) {
      voices_.push_back({label, {emb}});
      return label;
    }
  }
  return std::nullopt;
}

RoomNamer::RoomNamer(SerialQueue& workQ, const Context& context) : workQ_(workQ), context_(context) {}

void RoomNamer::nameRoomNow(const QString& root, const std::vector<DayLine>& lines,
                            std::function<void(std::map<double, QString>)> done) {
  // exchange sets the flag and answers its old value, so only one run is in flight. The flag is
  // cleared on the main thread just before done is called.
  if (lines.empty() || liveBusy_->exchange(true)) return;
  std::vector<double> times;
  times.reserve(lines.size());
  for (const DayLine& l : lines) times.push_back(l.t);
  // The job captures this, so the RoomNamer must still exist when the job runs on the queue.
  workQ_.async([this, root, times = std::move(times), done = std::move(done)] {
    std::map<double, QString> names = run(root, times, context_.clock->now());
    Dispatch::toMain([busy = liveBusy_, done, names = std::move(names)] {
      busy->store(false);
      done(names);
    });
  });
}

std::map<double, QString> RoomNamer::run(const QString& root, const std::vector<double>& times, double now) {
  QStringList segments = segmentFiles(root, QString());
  // Only the last two files in segmentFiles' order are searched.
  if (segments.size() > 2) segments = segments.mid(segments.size() - 2);
  std::map<double, QString> result;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const double start = *DayMemory::segmentStart(segments[i]);
    // A segment ends where the next one starts; the last runs until now.
    const double end = i + 1 < segments.size() ? *DayMemory::segmentStart(segments[i + 1]) : now;
    std::vector<double> mine;
    for (const double t : times)
      if (start + 1 <= t && t <= end + 2) mine.push_back(t);
    if (mine.empty()) continue;
    for (auto& [t, name] : nameSegment(root + QLatin1Char('/') + segments[i], start, mine, now))
      result.emplace(t, name);  // a name found in the older segment stays
  }
  return result;
}

std::map<double, QString> RoomNamer::nameSegment(const QString& path, double start, const std::vector<double>& times,
                                                 double now) {
  const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
  // Example: segment start 1000, lines at 1050 and 1080, now 1090: the tail starts at 1042 and
  // lasts 48 s. A tail longer than 120 s is capped, and one under 5 s gives no names.
  const double from = std::max(start, *earliest - tailLead);
  const double length = std::min(std::max(now, *latest) - from, tailLongest);
  if (length < tailShortest) return {};
  const PrivateWorkDir work(QStringLiteral("quillon-live-"));
  if (!work.ok()) return {};
  const QString tail = work.file(QStringLiteral("tail.wav"));
  // Cuts the tail from its offset into the segment as one channel at 16 kHz, written into the
  // private work folder.
  const QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-i"), path,
                         QStringLiteral("-ss"), QString::asprintf("%.2f", from - start), QStringLiteral("-t"),
                         QString::asprintf("%.2f", length), QStringLiteral("-ac"), QStringLiteral("1"),
                         QStringLiteral("-ar"), QStringLiteral("16000"), tail};
  // context_.ffmpeg, when set, runs instead of DayMemory::ffmpeg; any non-zero status gives no
  // names.
  if ((context_.ffmpeg ? context_.ffmpeg(args) : DayMemory::ffmpeg(args)) != 0) return {};

  // QFileInfo(path).path() is root, since path is root plus the segment's file name, so the voice
  // library comes from the day record's diarize cache.
  ChildRequest request = diarizeRequest(context_, {tail}, context_.liveLimit,
                                        libraryEnvironment(diarizeCacheDir(QFileInfo(path).path())));
  request.niceness.reset();  // the owner watches these names arrive
  request.graceAfterTerm = graceAfterTerm;
  const ChildResult result = ChildProcess::run(request);
  if (!result.ok()) return {};
  const auto answer = Json::decodeObject(result.out);
  // Only an answer whose ok is exactly true is used.
  if (!answer || answer->value(QStringLiteral("ok")) != QJsonValue(true)) return {};

  std::map<QString, QString> names = answerNames(*answer);
  const QString day = DayMemory::dayName(start);
  const QJsonObject speakers = answer->value(QStringLiteral("speakers")).toObject();
  QStringList ids = speakers.keys();
  ids.sort();
  // Ids are sorted so new letters go out in a fixed order; ids the script already named keep those
  // names.
  for (const QString& id : ids) {
    if (names.contains(id)) continue;
    const QJsonObject s = speakers.value(id).toObject();
    // A missing duration reads as 0, which can still match a known voice but never starts a new
    // one or adds a print.
    if (auto label = liveSpeakerLabel(embeddingOf(s), s.value(QStringLiteral("duration")).toDouble(0), day))
      names[id] = *label;
  }
  // from, the tail's start, is the base that the turn times count from.
  return assignRoomNames(times, answerTurns(*answer), names, from, context_.owners());
}
}  // namespace DayGraph
