// Kept clips of the day record: a kept span's audio, stream-copied out of
// the rolling segments that cover it and joined byte for byte into one clip
// named by its start, so every reader of segment names reads clips too.
// Nothing is decoded.
#include "core/Files.h"
#include "dayrecord/DayMemory.h"
#include "platform/paths/AppPaths.h"
#include "segments/SegmentZones.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {
constexpr double shortestPiece = 0.2;  // an overlap this short or shorter is not cut

struct Segment {
  QString name;
  double start = 0;
  double end = 0;
};

std::vector<Segment> overlapping(const QString& root, const QStringList& names, double from, double to) {
  std::vector<Segment> out;
  for (const QString& name : names) {
    if (!name.endsWith(QStringLiteral(".aac"))) continue;
    const auto start = DayMemory::segmentStart(name);
    const QString path = root + QLatin1Char('/') + name;
    if (!start || QFileInfo(path).size() <= 0) continue;  // an empty file is no segment
    const double end = DayMemory::segmentEnd(path, *start);
    if (from <= end && to >= *start) out.push_back({name, *start, end});
  }
  std::stable_sort(out.begin(), out.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  return out;
}

double overlapOf(const Segment& s, double from, double to) { return std::min(to, s.end) - std::max(from, s.start); }

// A private working folder (0700, unguessable name), in the runtime folder
// when there is one.
std::unique_ptr<QTemporaryDir> workingDir() {
  for (const QString& base : {AppPaths::fromEnvironment().runtimeDir, QDir::tempPath()}) {
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vz-clip-XXXXXX"));
    if (dir->isValid()) return dir;
  }
  return nullptr;
}

QString wholeSeconds(double t) { return QString::number(static_cast<qint64>(std::trunc(t))); }

// Cuts each long enough overlap into a piece and joins them; nothing after a
// failure, whose reason is noted. `cut` tells whether any piece was cut.
std::optional<QByteArray> cutPieces(const QString& root, const std::vector<Segment>& segments, double from, double to,
                                    bool& cut) {
  cut = false;
  const auto dir = workingDir();
  QByteArray joined;
  for (size_t k = 0; k < segments.size(); ++k) {
    const Segment& s = segments[k];
    const double overlap = overlapOf(s, from, to);
    if (overlap <= shortestPiece) continue;
    const QString piece = dir ? dir->path() + QStringLiteral("/%1.aac").arg(k) : QString();
    const int status = piece.isEmpty() ? -1 : DayMemory::ffmpeg(
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-nostdin"),
         QStringLiteral("-y"), QStringLiteral("-ss"), QString::asprintf("%.3f", std::max(0.0, from - s.start)),
         QStringLiteral("-t"), QString::asprintf("%.3f", overlap), QStringLiteral("-i"), root + QLatin1Char('/') + s.name,
         QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("adts"), piece});
    if (status != 0 || QFileInfo(piece).size() <= 0) {
      DayMemory::noteKeepFailure(QStringLiteral("ffmpeg could not cut ") + s.name);
      return std::nullopt;
    }
    const auto bytes = Files::read(piece);
    if (!bytes) {
      DayMemory::noteKeepFailure(QStringLiteral("reading a cut piece"));
      return std::nullopt;
    }
    joined += *bytes;
    cut = true;
  }
  return joined;
}

bool writePrivate(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const bool ok = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  return ok && file.error() == QFileDevice::NoError;
}
}  // namespace

bool DayMemory::clipLengthFits(double length, double covered) {
  // Both ways: a longer clip was cut for a longer span at the same start,
  // and a much shorter one for a shorter span (or from a segment that grew).
  const double slack = std::max(2.0, covered * 0.1);
  return length >= 1 && length <= covered + slack && length >= covered - slack;
}

bool DayMemory::clipAudio(const QString& root, double from, double to, const QString& into) {
  const QDir rootDir(root);
  if (root.isEmpty() || !rootDir.exists() || !rootDir.isReadable()) {
    noteKeepFailure(QStringLiteral("reading the recordings folder"));
    return false;
  }
  const QString out = into + QLatin1Char('/') + segmentName(from) + QStringLiteral(".aac");
  const std::vector<Segment> segments = overlapping(root, rootDir.entryList(QDir::Files | QDir::Hidden), from, to);
  if (segments.empty()) return true;  // nothing was recorded then

  double covered = 0;
  for (const Segment& s : segments) covered += std::max(0.0, overlapOf(s, from, to));
  adoptOlderClip(into, root, from, QStringLiteral("aac"));
  if (QFileInfo::exists(out) && clipLengthFits(probeDuration(out).value_or(0), covered)) return true;

  bool cut = false;
  const auto joined = cutPieces(root, segments, from, to, cut);
  if (!joined) return false;
  if (!cut) return true;  // every overlap was too short to cut

  Files::ensurePrivateDir(into);
  const QString tmp = into + QStringLiteral("/.clip-%1-%2.tmp").arg(QCoreApplication::applicationPid()).arg(wholeSeconds(from));
  if (!writePrivate(tmp, *joined)) {
    QFile::remove(tmp);
    noteKeepFailure(QStringLiteral("writing the clip"));
    return false;
  }
  const auto length = ffprobeDuration(tmp);
  if (!clipLengthFits(length.value_or(0), covered)) {
    QFile::remove(tmp);
    noteKeepFailure(QStringLiteral("the clip is ") + (length ? wholeSeconds(*length) : QStringLiteral("?")) +
                    QStringLiteral(" s, expected ") + wholeSeconds(covered) + QStringLiteral(" s"));
    return false;
  }
  // One rename replaces an earlier clip in a single step.
  const bool placed = ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(out).constData()) == 0;
  if (!placed) QFile::remove(tmp);
  return placed;
}

void DayMemory::adoptOlderClip(const QString& into, const QString& root, double from, const QString& ext) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const double t = std::floor(from);
  const QString dotExt = QLatin1Char('.') + ext;
  const QString older = SegmentZones::stamp(t, zone) + dotExt;
  const QString current = SegmentZones::offsetStamp(t, zone) + dotExt;
  // Where the wall clock repeats (clocks going back) the older name proves neither moment.
  for (int d = -7200; d <= 7200; d += 900)
    if (d != 0 && SegmentZones::stamp(t + d, zone) + dotExt == older) return;
  if (older == current) return;
  const QString olderPath = into + QLatin1Char('/') + older;
  const QString currentPath = into + QLatin1Char('/') + current;
  if (!QFileInfo::exists(olderPath) || QFileInfo::exists(currentPath) || segmentStart(older) != t) return;

  const QString titles = root + QStringLiteral("/.organized/");
  const QString olderTitle = titles + older + QStringLiteral(".json");
  const QString currentTitle = titles + current + QStringLiteral(".json");
  const bool titled = QFileInfo::exists(olderTitle);
  if (titled) {
    if (QFileInfo::exists(currentTitle)) QFile::rename(currentTitle, currentTitle + QStringLiteral(".stale"));
    if (!QFile::rename(olderTitle, currentTitle)) return;
  }
  if (!QFile::rename(olderPath, currentPath) && titled)
    QFile::rename(currentTitle, olderTitle);  // the title stays with the clip that kept its name
}
