// ffmpeg and ffprobe as the record runs them, the ADTS frame walk that
// measures a segment without decoding it, and the day arithmetic of spans.
#include "core/Bundle.h"
#include "core/ChildProcess.h"
#include "dayrecord/DayMemory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>

namespace {
constexpr double toolLimit = 120;  // a hung ffmpeg is killed after this long
// Indexed by the four-bit rate field of an ADTS header; there are 13 entries, so adtsDuration
// refuses larger indexes.
constexpr int adtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Every tool run gets the same fixed search path and a time limit. stderr is not captured, so
// callers read only stdout.
ChildRequest toolRequest(const QString& program, const QStringList& args, double limit = toolLimit) {
  ChildRequest r;
  r.program = program;
  r.args = args;
  r.path = QString::fromLatin1(kDayRecordChildPath);
  r.timeLimit = limit;
  r.captureStderr = false;
  return r;
}

std::optional<double> readNumber(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

using SizeMap = std::map<QString, qint64>;

SizeMap aacSizes(const QString& folder) {
  SizeMap sizes;
  for (const QString& dir : {folder, folder + QStringLiteral("/Split")}) {
    const QDir d(dir);
    for (const QFileInfo& info : d.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
      if (info.fileName().endsWith(QStringLiteral(".aac"))) sizes[info.absoluteFilePath()] = info.size();
  }
  return sizes;
}
}  // namespace

int DayMemory::ffmpeg(const QStringList& args) { return ffmpeg(args, toolLimit); }

// Any failure to finish (never started, killed at the limit, crashed) becomes -1, so callers can
// treat any nonzero status as failure.
int DayMemory::ffmpeg(const QStringList& args, double timeLimit) {
  const ChildResult r = ChildProcess::run(toolRequest(QStringLiteral("ffmpeg"), args, timeLimit));
  if (!r.started || r.timedOut || r.crashed) return -1;
  return r.exitCode;
}

// Counts the packets of the first audio stream. Each AAC packet holds 1024 samples, so 2000
// packets at 48000 Hz give 2000 * 1024 / 48000 ≈ 42.67 s. A missing or non-numeric key gives
// nothing.
std::optional<double> DayMemory::ffprobeDuration(const QString& path) {
  const ChildResult r = ChildProcess::run(toolRequest(
      QStringLiteral("ffprobe"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
       QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
       QStringLiteral("stream=nb_read_packets,sample_rate"), QStringLiteral("-of"), QStringLiteral("default=nw=1"),
       path}));
  if (!r.started) return std::nullopt;
  std::optional<double> packets, rate;
  for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq);
    if (key == QStringLiteral("nb_read_packets")) packets = readNumber(line.mid(eq + 1));
    else if (key == QStringLiteral("sample_rate")) rate = readNumber(line.mid(eq + 1));
  }
  // A zero or negative rate is refused before it can be used as a divisor.
  if (!packets || !rate || *rate <= 0) return std::nullopt;
  return *packets * 1024.0 / *rate;
}

// Walks the frames header by header without decoding. The rate comes from the first frame alone,
// and a bad sync word or rate index anywhere refuses the whole buffer.
std::optional<double> DayMemory::adtsDuration(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype size = bytes.size();
  if (size <= 6) return std::nullopt;
  qsizetype offset = 0;
  long frames = 0;
  int rate = 0;
  while (size - offset >= 7) {
    const unsigned char* h = p + offset;
    // 0xF6 checks the twelve sync bits and the two layer bits, which must be zero, and ignores the
    // version and protection bits.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return std::nullopt;
    const int index = (h[2] >> 2) & 0x0F;
    if (index > 12) return std::nullopt;
    // The 13-bit frame length includes the header. A value under 7 cannot be a frame, and a length
    // of 0 would never advance offset.
    const qsizetype length = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
    if (length < 7) return std::nullopt;
    if (rate == 0) rate = adtsRates[index];
    // A truncated last frame ends the count instead of failing, so a segment still being written
    // still measures.
    if (offset + length > size) break;  // the encoder may still be writing this frame
    ++frames;
    offset += length;
  }
  if (frames < 1) return std::nullopt;
  return static_cast<double>(frames) * 1024.0 / rate;
}

// The file is memory-mapped rather than read. Six bytes or fewer cannot hold a seven-byte header.
std::optional<double> DayMemory::adtsDuration(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() <= 6) return std::nullopt;
  const qint64 size = file.size();
  uchar* mapped = file.map(0, size);
  if (!mapped) return std::nullopt;
  const auto result = adtsDuration(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size));
  file.unmap(mapped);
  return result;
}

// For .aac files the frame walk comes first, and ffprobe runs only when the walk fails; other
// files go straight to ffprobe.
std::optional<double> DayMemory::probeDuration(const QString& path) {
  if (path.endsWith(QStringLiteral(".aac")))
    if (auto d = adtsDuration(path)) return d;
  return ffprobeDuration(path);
}

// Prefers start plus the measured length, then the modification time, then one hour past start.
// The result is never earlier than the last write and never below zero.
double DayMemory::segmentEnd(const QString& path, double start) {
  const QFileInfo info(path);
  std::optional<double> modified;
  if (info.exists() && info.lastModified().isValid())
    modified = static_cast<double>(info.lastModified().toMSecsSinceEpoch()) / 1000.0;
  double end;
  if (auto length = probeDuration(path)) end = start + *length;
  else if (modified) end = *modified;
  else end = start + 3600;
  if (modified) end = std::max(end, *modified);  // a file still being written ends no earlier than its last write
  return std::max(end, 0.0);
}

// Samples every hour from `from`, plus `to` itself, keeping each day name once in order of first
// appearance.
QStringList DayMemory::days(double from, double to) {
  QStringList out;
  auto add = [&](double t) {
    const QString d = dayName(t);
    if (!out.contains(d)) out.append(d);
  };
  for (double t = from; t < to; t += 3600) add(t);
  add(to);
  return out;
}

// Adds the day of t clamped to `to`, then steps a day at a time until a step starts at or past
// `to`. When from = to, exactly one name is returned; when from is more than a day after to, none
// are.
QStringList DayMemory::touchedDays(double from, double to) {
  QStringList out;
  if (from > to + 86400) return out;
  double t = from;
  for (;;) {
    const QString d = dayName(std::min(t, to));
    if (!out.contains(d)) out.append(d);
    const double previous = t;
    t += 86400;
    if (!(to > previous)) break;
  }
  return out;
}

// Polls the .aac sizes in the folder and its Split subfolder every half second. It returns once
// two polls agree, or after 12 polls (about 6 s) whatever they show.
void DayMemory::waitForQuietFiles(const QString& folder) {
  SizeMap previous = aacSizes(folder);
  for (int i = 0; i < 12; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SizeMap now = aacSizes(folder);
    if (now == previous) return;
    previous = std::move(now);
  }
}
