// Cutting a kept stretch of two-channel audio beside its clip, and reading
// two-channel files back as samples for the whose-voice analysis.
#include "core/PrivateWorkDir.h"
#include "capture/SplitAudio.h"

#include "core/Files.h"
#include "dayrecord/DayMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace SplitAudio {
namespace {
// Every time handed to ffmpeg here carries three decimals.
QString seconds3(double s) { return QString::asprintf("%.3f", s); }

// These keep ffmpeg quiet, stop it reading standard input and let it overwrite its output file.
const QStringList& quietFlags() {
  static const QStringList flags{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                 QStringLiteral("-nostdin"), QStringLiteral("-y")};
  return flags;
}

// The piece's bytes and measured length; none when ffmpeg failed or the
// piece is empty or unmeasurable.
struct Piece {
  QByteArray bytes;
  double seconds = 0;
};
// `clip` advances by the length measured here, not the one requested, because AAC frames round
// what ffmpeg actually writes.
std::optional<Piece> runPiece(const QStringList& args, const QString& path) {
  if (DayMemory::ffmpeg(args) != 0) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  Piece p{f.readAll(), 0};
  if (p.bytes.isEmpty()) return std::nullopt;
  const auto d = DayMemory::probeDuration(path);
  if (!d) return std::nullopt;
  p.seconds = *d;
  return p;
}

// Stereo silent AAC at the parts' rate, so silence can be joined byte for byte with the copied
// pieces.
std::optional<Piece> silence(double length, int rate, const QString& path) {
  return runPiece(quietFlags() + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                             QStringLiteral("anullsrc=r=%1:cl=stereo").arg(rate), QStringLiteral("-t"),
                                             seconds3(length), QStringLiteral("-c:a"), QStringLiteral("aac"),
                                             QStringLiteral("-b:a"), QStringLiteral("96k"), QStringLiteral("-f"),
                                             QStringLiteral("adts"), path},
                  path);
}

// A stream copy: cuts fall on AAC frame boundaries.
std::optional<Piece> cut(const QString& source, double offset, double length, const QString& path) {
  return runPiece(quietFlags() + QStringList{QStringLiteral("-i"), source, QStringLiteral("-ss"), seconds3(offset),
                                             QStringLiteral("-t"), seconds3(length), QStringLiteral("-c"),
                                             QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("adts"), path},
                  path);
}

bool putInPlace(const QByteArray& bytes, const QString& tmp, const QString& destination) {
  // The bytes go to `tmp` first, owner-only, and are flushed and synced before the rename, so the
  // destination never holds a partly written copy.
  QFile out(tmp);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const bool written = out.write(bytes) == bytes.size() && out.flush() && ::fsync(out.handle()) == 0;
  out.close();
  if (!written) return false;
  // One rename replaces a copy kept earlier for the same start, or makes a new one.
  return std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(destination).constData()) == 0;
}
}  // namespace

bool clip(const QString& root, double from, double to) {
  // The window opens at the whole second at or before `from`: from 100.6 it starts at 100.
  const double lo = std::floor(from);
  const std::vector<File> parts = files(dir(root), lo, to);
  if (parts.empty() || to <= lo) return false;  // a call with no two-channel audio keeps without one
  // The first part's rate, 48000 when it is unreadable, must match every part used, because the
  // pieces are joined as raw bytes.
  const int rate = adtsRate(parts.front().path).value_or(48000);

  const PrivateWorkDir work(QStringLiteral("split-"));
  if (!work.ok()) return false;
  // The temporary file sits in the destination folder so that the rename stays within one file
  // system.
  const QString tmp = savedDir(root) + QStringLiteral("/.split-%1-%2.tmp")
                                           .arg(::getpid())
                                           .arg(static_cast<long long>(from));
  // Removes the temporary file on every return.
  struct RemoveTmp {
    QString path;
    ~RemoveTmp() { QFile::remove(path); }
  } removeTmp{tmp};

  QByteArray output;
  // `written` is the measured output length, `total` the source seconds cut, and `cursor` the time
  // up to which sources are used, so overlapping parts are never copied twice.
  double written = 0, total = 0, cursor = lo;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const File& part = parts[i];
    const double start = std::max(cursor, part.start), end = std::min(to, part.end);
    double length = end - start;
    // Stretches of 0.2 s or less are skipped.
    if (length <= 0.2) continue;
    if (adtsRate(part.path) != rate) return false;
    const double pos = start - lo;
    // A gap over 30 ms is filled with silence: with the window at 100, 2 s written and a part
    // starting at 105, 3 s of silence keep the part at its offset.
    if (pos - written > 0.03) {
      const auto gap = silence(pos - written, rate, work.file(QStringLiteral("gap%1.aac").arg(i)));
      if (!gap) return false;
      output += gap->bytes;
      written += gap->seconds;
    }
    // When the output already runs more than 30 ms past the part's position, the cut starts that
    // much later and shorter: with 5.05 s written at position 5.0, it starts 0.05 s in.
    double over = written - pos;
    if (over > 0.03) length -= over;  // the output already runs past the window's start
    else over = 0;
    // A leftover of 0.1 s or less is dropped, but `cursor` still moves past it.
    if (length <= 0.1) {
      cursor = end;
      continue;
    }
    const auto piece = cut(part.path, start - part.start + over, length, work.file(QStringLiteral("%1.aac").arg(i)));
    if (!piece) return false;
    output += piece->bytes;
    total += length;
    written += piece->seconds;
    cursor = end;
  }
  // Under 0.2 s of source audio in all, no copy is kept.
  if (total <= 0.2) return false;
  Files::ensurePrivateDir(savedDir(root));
  // The copy is named by `from` itself, not by the whole second `lo`.
  return putInPlace(output, tmp, savedDir(root) + QLatin1Char('/') + DayMemory::segmentName(from) +
                                     QStringLiteral(".aac"));
}

std::optional<Channels> load(const QString& path, double from, std::optional<double> to) {
  const PrivateWorkDir work(QStringLiteral("split-read-"));
  if (!work.ok()) return std::nullopt;
  const QString raw = work.file(QStringLiteral("decoded.f32"));
  // A negative start is clamped to the file's start.
  const double start = std::max(from, 0.0);
  QStringList args = quietFlags() + QStringList{QStringLiteral("-i"), path, QStringLiteral("-ss"), seconds3(start)};
  // At least 0.1 s is asked for, even when `to` is not after the start.
  if (to) args << QStringLiteral("-t") << seconds3(std::max(*to - start, 0.1));
  args << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar") << QString::number(readRate)
       << QStringLiteral("-f") << QStringLiteral("f32le") << raw;
  if (DayMemory::ffmpeg(args) != 0) return std::nullopt;
  QFile f(raw);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  // Fewer than 8 bytes cannot hold one two-channel frame of floats.
  if (bytes.size() <= 7) return std::nullopt;
  // A trailing partial float is dropped, and a lone last float without a partner is dropped by the
  // frame count.
  const std::size_t floats = static_cast<std::size_t>(bytes.size()) / sizeof(float);
  std::vector<float> all(floats);
  std::memcpy(all.data(), bytes.constData(), floats * sizeof(float));
  Channels c;
  const std::size_t frames = floats / 2;
  c.mic.resize(frames);
  c.sys.resize(frames);
  // Even floats are the microphone channel, odd ones the call channel.
  for (std::size_t i = 0; i < frames; ++i) {
    c.mic[i] = all[2 * i];
    c.sys[i] = all[2 * i + 1];
  }
  return c;
}
}  // namespace SplitAudio
