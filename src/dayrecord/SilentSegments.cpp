// Rolling segments that hold nothing but room silence: old enough to be
// finished, passed by the transcript with no line near them, and measured
// quiet by ffmpeg's volume detector.
#include "core/Bundle.h"
#include "core/ChildProcess.h"
#include "dayrecord/DayMemory.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace {
constexpr double toolLimit = 120;
constexpr double settledAge = 600;     // a segment modified this recently may still grow
constexpr double shortestSegment = 60;
constexpr double transcriptLead = 30;  // the transcript must have moved this far past the end
constexpr double lineMargin = 20;      // a line this close to a segment keeps it

struct Loud {
  std::mutex lock;
  QSet<QString> paths;
};

Loud& loud() {
  static Loud* set = new Loud();  // lives until the process ends
  return *set;
}

void rememberLoud(const QString& path) {
  std::lock_guard<std::mutex> guard(loud().lock);
  loud().paths.insert(path);
}

std::optional<double> volume(const QString& output, const char* key) {
  const QRegularExpression pattern(QString::fromLatin1(key) + QStringLiteral(": (-?[0-9.]+|-inf)"));
  const QRegularExpressionMatch m = pattern.match(output);
  if (!m.hasMatch()) return std::nullopt;
  if (m.captured(1) == QStringLiteral("-inf")) return -200.0;
  bool ok = false;
  const double v = m.captured(1).toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

// The day's transcript times, ascending; read at most once per sweep.
class DayTimes {
 public:
  explicit DayTimes(QString root) : root_(std::move(root)) {}
  const std::vector<double>& of(const QString& day) {
    auto it = days_.find(day);
    if (it != days_.end()) return it->second;
    std::vector<double> times;
    const auto lines = DayMemory::readDayFile(root_ + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"));
    for (const DayLine& l : lines.value_or(std::vector<DayLine>{})) times.push_back(l.t);
    std::sort(times.begin(), times.end());
    return days_.emplace(day, std::move(times)).first->second;
  }
  bool anyWithin(const QString& day, double from, double to) {
    const std::vector<double>& times = of(day);
    const auto it = std::lower_bound(times.begin(), times.end(), from);
    return it != times.end() && *it <= to;
  }

 private:
  QString root_;
  std::map<QString, std::vector<double>> days_;
};
}  // namespace

bool DayMemory::loudChecked(const QString& path) {
  std::lock_guard<std::mutex> guard(loud().lock);
  return loud().paths.contains(path);
}

std::optional<DayMemory::Loudness> DayMemory::parseLoudness(const QString& output, const QString& path) {
  // The file's own path is left out of the search: a folder named "errors"
  // says nothing about the audio.
  QString text = output;
  if (!path.isEmpty()) text.remove(path);
  const QString lower = text.toLower();
  for (const char* fault : {"invalid data", "error", "corrupt"})
    if (lower.contains(QLatin1String(fault))) return std::nullopt;
  const auto mean = volume(text, "mean_volume");
  const auto peak = volume(text, "max_volume");
  if (!mean || !peak) return std::nullopt;
  return Loudness{*mean, *peak};
}

std::optional<DayMemory::Loudness> DayMemory::loudness(const QString& path) {
  ChildRequest r;
  r.program = QStringLiteral("ffmpeg");
  r.args = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-i"), path,
            QStringLiteral("-af"), QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"),
            QStringLiteral("-")};
  r.path = QString::fromLatin1(kDayRecordChildPath);
  r.timeLimit = toolLimit;
  const ChildResult result = ChildProcess::run(r);
  if (!result.ok()) return std::nullopt;
  return parseLoudness(QString::fromUtf8(result.out + result.err), path);
}

QStringList DayMemory::silentSegments(const QString& root, const QSet<QString>& kept, double now) {
  DayTimes days(root);
  double latest = 0;
  for (const QString& day : {dayName(now), dayName(now - 86400)}) {
    const std::vector<double>& times = days.of(day);
    if (!times.empty()) {
      latest = times.back();
      break;
    }
  }

  QStringList silent;
  for (const QString& name : QDir(root).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
    const QString path = root + QLatin1Char('/') + name;
    if (!name.endsWith(QStringLiteral(".aac")) || kept.contains(name) || loudChecked(path)) continue;
    const auto start = segmentStart(name);
    const QFileInfo info(path);
    if (!start || !info.lastModified().isValid()) continue;
    const double modified = static_cast<double>(info.lastModified().toMSecsSinceEpoch()) / 1000.0;
    if (!(now - modified > settledAge)) continue;
    const double end = std::max(modified, *start + shortestSegment);
    if (!(latest - end > transcriptLead)) continue;
    const double from = *start - lineMargin, to = end + lineMargin;
    const QString startDay = dayName(*start), endDay = dayName(end);
    if (days.anyWithin(startDay, from, to) || (endDay != startDay && days.anyWithin(endDay, from, to))) continue;

    const auto measured = loudness(path);
    if (!measured) continue;  // measured again on a later sweep
    if (isQuiet(*measured)) silent << path;
    else rememberLoud(path);
  }
  return silent;
}
