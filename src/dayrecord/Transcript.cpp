// The day's Markdown transcript: lines grouped into conversations, kept
// meetings named in their headings, and the stretches that were not recorded.
#include "core/DayNames.h"
#include "core/Files.h"
#include "core/Json.h"
#include "core/JsonLines.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/TranscriptDocument.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace {
// Only JSON numbers count. A missing key or a string gives nullopt.
std::optional<double> number(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble()) return std::nullopt;
  return v.toDouble();
}

// A row whose times lie outside the readable years is damage, read as no row.
bool timesReadable(const QJsonObject& o, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const auto t = number(o, key); t && !DayNames::readable(*t)) return false;
  return true;
}

// The text is split on " and " so that a reason already merged into "a and b" is not appended
// again.
void mergeReason(QString& into, const QString& why) {
  if (!into.split(QStringLiteral(" and ")).contains(why)) into += QStringLiteral(" and ") + why;
}
}  // namespace

// A missing or unreadable health log gives no gaps.
std::vector<DayMemory::Gap> DayMemory::healthGaps(const QString& root, const QString& day) {
  const auto bytes = Files::read(root + QStringLiteral("/Transcripts/capture-health.jsonl"));
  if (!bytes) return {};
  return healthGaps(*bytes, day);
}

std::vector<DayMemory::Gap> DayMemory::healthGaps(const QByteArray& log, const QString& day) {
  std::vector<QJsonObject> rows = JsonLines::parse(log);
  std::erase_if(rows, [](const QJsonObject& row) { return !timesReadable(row, {"from", "to", "episode", "recovered"}); });

  // The first pass maps each episode to its recovered time, so any of its rows can extend to it
  // whatever the row order. A later row for the same episode overwrites an earlier one.
  std::unordered_map<qint64, double> recovered;
  for (const QJsonObject& row : rows) {
    const auto episode = number(row, "episode");
    const auto back = number(row, "recovered");
    if (episode && back) recovered[static_cast<qint64>(*episode)] = *back;
  }

  std::vector<Gap> gaps;
  std::unordered_map<qint64, size_t> episodeAt;
  for (const QJsonObject& row : rows) {
    const auto from = number(row, "from");
    const auto to = number(row, "to");
    if (!from || !to) continue;
    const QJsonValue restarted = row.value(QStringLiteral("restarted"));
    const QJsonValue gap = row.value(QStringLiteral("gap"));
    // Only rows with an explicit false "restarted" are skipped, and even those stay when "gap" is
    // true.
    if (restarted.isBool() && !restarted.toBool() && !(gap.isBool() && gap.toBool())) continue;
    const auto episodeValue = number(row, "episode");
    const std::optional<qint64> episode =
        episodeValue ? std::optional<qint64>(static_cast<qint64>(*episodeValue)) : std::nullopt;
    // The episode value is itself a time and becomes the gap start. An episode that crosses
    // midnight therefore belongs to the day it began.
    const double start = episode ? static_cast<double>(*episode) : *from;
    if (dayName(start) != day) continue;
    const QJsonValue why = row.value(QStringLiteral("why"));
    // The log keeps its own words; the owner's transcript says what is true on this computer.
    const QString reason = why.isString() ? why.toString().replace(QStringLiteral("the Mac "), QStringLiteral("this computer "))
                                          : QStringLiteral("recording stopped");
    if (!episode) {
      gaps.push_back({start, *to, reason});
      continue;
    }
    double end = *to;
    if (auto it = recovered.find(*episode); it != recovered.end()) end = std::max(end, it->second);
    // Rows of one episode collapse into one gap that keeps the first row's reason and reaches the
    // latest end.
    if (auto it = episodeAt.find(*episode); it != episodeAt.end()) {
      gaps[it->second].to = std::max(gaps[it->second].to, end);
    } else {
      episodeAt[*episode] = gaps.size();
      gaps.push_back({start, end, reason});
    }
  }

  std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.from < b.from; });
  std::vector<Gap> merged;
  for (const Gap& g : gaps) {
    // Gaps closer than 5 seconds merge: 100–200 "a" and 204–300 "b" become 100–300 "a and b".
    if (!merged.empty() && g.from <= merged.back().to + 5) {
      merged.back().to = std::max(merged.back().to, g.to);
      mergeReason(merged.back().why, g.why);
    } else {
      merged.push_back(g);
    }
  }
  return merged;
}

// A copy is sorted stably, so lines with equal times keep their input order.
QString DayMemory::transcriptMarkdown(const QString& heading, const std::vector<DayLine>& input,
                                      const std::vector<KeptMeeting>& meetings, const std::vector<Gap>& gaps) {
  std::vector<DayLine> lines = input;
  std::stable_sort(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  TranscriptDocument doc(heading, meetings, gaps);
  for (const DayLine& line : lines) doc.add(line);
  return QString::fromUtf8(doc.text());
}

// When the day file is absent or unreadable, nothing is written and the old Markdown stays.
void DayMemory::renderTranscript(const QString& root, const QString& day) {
  const QString dir = root + QStringLiteral("/Transcripts/");
  auto lines = readDayFile(dir + day + QStringLiteral(".jsonl"));
  if (!lines) return;
  std::stable_sort(lines->begin(), lines->end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  const QString md = transcriptMarkdown(longDay(day), *lines, keptMeetings(root, day), healthGaps(root, day));
  Files::writeAtomically(dir + day + QStringLiteral(".md"), md.toUtf8());
}
