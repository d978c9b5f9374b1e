/*
 * Keeps a session's raw float samples in a hidden file with a fixed 128-byte header until the
 * encoder's segments hold them, and turns a leftover file back into an AAC segment. `begin`
 * creates the file exclusively and writes the header, `append` adds samples until the length cap,
 * the disk reserve or a failed write stops growth, and `noteSegment` writes the first segment's
 * name into the header once. `release` closes the file and keeps it, while `drop` closes and
 * deletes it. `recover` reads a kept file's header, works out how much audio the segments lack,
 * encodes that much with ffmpeg and moves it under a free segment name.
 */
#include "capture/SessionHead.h"

#include "capture/FirstSegmentName.h"
#include "capture/SegmentEncoder.h"
#include "core/ChildProcess.h"
#include "core/Files.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// `readHeader` rejects any file that does not start with these eight bytes, so `recover` deletes a
// foreign or damaged file instead of encoding it.
constexpr char kMagic[8] = {'Q', 'U', 'I', 'L', 'H', 'E', 'A', 'D'};

// The file's first 128 bytes; the samples follow, interleaved float.
struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t rate;
  std::uint32_t channels;
  std::uint32_t unused;
  double firstSample;
  // At most 31 bytes of text, so the last byte stays zero.
  char bitrate[32];
  char segment[64];  // the session's first segment, once known
};
// `recover` has ffmpeg skip exactly `headerBytes` before the samples, so any change to the fields
// must keep the struct at 128 bytes.
static_assert(sizeof(Header) == SessionHead::headerBytes);

std::optional<Header> readHeader(const QString& path) {
  QFile f(path);
  Header h{};
  // An unreadable or short file yields none.
  if (!f.open(QIODevice::ReadOnly) || f.read(reinterpret_cast<char*>(&h), sizeof h) != sizeof h) return std::nullopt;
  // These ranges bound the divisions by channels and rate in `recover`, and a version other than 1
  // is refused.
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != 1 || h.rate < 8000 || h.rate > 192000 ||
      h.channels < 1 || h.channels > 8 || !std::isfinite(h.firstSample))
    return std::nullopt;
  // Both text fields are forced to end in zero, so a file that fills them completely still reads
  // as C strings.
  h.bitrate[sizeof h.bitrate - 1] = 0;
  h.segment[sizeof h.segment - 1] = 0;
  return h;
}

// The segments of the folder whose names start from `from` to `to`, in time order.
std::vector<std::pair<double, QString>> segmentsBetween(const QString& dir, double from, double to) {
  std::vector<std::pair<double, QString>> out;
  for (const QString& name : QDir(dir).entryList({QStringLiteral("*.aac")}, QDir::Files)) {
    const std::optional<double> start = DayMemory::segmentStart(name);
    // Names that `segmentStart` cannot parse are skipped, and both bounds are inclusive.
    if (start && *start >= from && *start <= to) out.emplace_back(*start, name);
  }
  // Pairs sort by start time, then by name.
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

SessionHead::~SessionHead() {
  if (fd_ >= 0) ::close(fd_);
}

bool SessionHead::begin(const QString& dir, int rate, int channels, const QString& bitrate, double firstSample) {
  // A head still open is closed, and its file is left for `recover` rather than deleted.
  release();
  // The name carries the first sample in whole milliseconds and the process id: a first sample of
  // 12.3456 s in process 4321 gives a name ending in "12346-4321.pcm".
  const QString path = dir + QLatin1Char('/') + QLatin1String(DayMemory::sessionHeadPrefix) +
                       QString::number(static_cast<qint64>(std::llround(firstSample * 1000))) +
                       QStringLiteral("-%1.pcm").arg(::getpid());
  const QByteArray name = QFile::encodeName(path);
  // `O_EXCL` makes `begin` fail on an existing name instead of overwriting another head, and mode
  // 0600 keeps the file owner-only.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = 1;
  h.rate = static_cast<std::uint32_t>(rate);
  h.channels = static_cast<std::uint32_t>(channels);
  h.firstSample = firstSample;
  // Longer bitrate text is cut to 31 bytes, and `Header h{}` has already zeroed the rest of the
  // field.
  const QByteArray rateText = bitrate.toLatin1().left(static_cast<int>(sizeof h.bitrate) - 1);
  std::memcpy(h.bitrate, rateText.constData(), static_cast<std::size_t>(rateText.size()));
  // A file whose header did not fully land is removed, so `recover` never meets a half header.
  if (!Files::writeAll(fd, reinterpret_cast<const char*>(&h), sizeof h)) {
    ::close(fd);
    ::unlink(name.constData());
    return false;
  }
  // State changes only after the header is on disk, so a failed `begin` leaves the object without
  // a head.
  path_ = path;
  fd_ = fd;
  rate_ = rate;
  channels_ = channels;
  firstSample_ = firstSample;
  samples_ = 0;
  growing_ = true;
  timed_ = false;
  noted_ = false;
  syncedAt_ = 0;
  return true;
}

void SessionHead::noteSegment(const QString& name) {
  // The name is written once, and `noted_` stays false after a failed or refused write, so a later
  // call tries again.
  if (fd_ < 0 || noted_) return;
  const QByteArray bytes = QFile::encodeName(name);
  char field[sizeof Header::segment] = {};
  // A name of 64 bytes or more would leave no terminating zero, so it is ignored.
  if (bytes.size() >= static_cast<qsizetype>(sizeof field)) return;
  std::memcpy(field, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // The whole 64-byte field is written, so a shorter name is padded with zeros, and it counts as
  // noted only when all of it landed.
  noted_ = ::pwrite(fd_, field, sizeof field, offsetof(Header, segment)) == static_cast<ssize_t>(sizeof field);
}

void SessionHead::append(const float* samples, std::size_t count, double now) {
  if (!growing() || count == 0) return;
  // The cap counts floats: at 48000 Hz in stereo it is 60 × 48000 × 2 = 5,760,000, and `n` clamps
  // `count` to what is left, reaching zero once the cap is full.
  const auto room = static_cast<long long>(longest * rate_ * channels_) - samples_;
  const auto n = static_cast<std::size_t>(std::max(0LL, std::min(room, static_cast<long long>(count))));
  // Raw audio is ten times the encoded size: on a nearly full disk the head
  // would take the room the segments need, so it leaves the last of it.
  struct statvfs fs {};
  // If `fstatvfs` fails the disk counts as roomy; otherwise the free bytes left after this write
  // must still be at least `diskReserve`.
  const bool roomy = ::fstatvfs(fd_, &fs) != 0 ||
                     static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) -
                             static_cast<long long>(n * sizeof(float)) >=
                         diskReserve;
  // A full cap, a low disk or a failed write stops growth for good, since only `begin` sets
  // `growing_` again, and the file stays for `recover`.
  if (n == 0 || !roomy ||
      !Files::writeAll(fd_, reinterpret_cast<const char*>(samples), static_cast<qsizetype>(n * sizeof(float)))) {
    growing_ = false;
    return;
  }
  // `samples_` counts floats, not frames.
  samples_ += static_cast<long long>(n);
  // The page cache survives the process; once a second the disk gets it too.
  if (now - syncedAt_ >= 1) {
    ::fdatasync(fd_);
    syncedAt_ = now;
  }
  if (!timed_) {
    timed_ = true;
    NSLog("Quillon: capture: the session's first audio reached the disk %.2f s after its first sample",
          now - firstSample_);
  }
}

double SessionHead::seconds() const {
  // For example, 96000 floats in stereo at 48000 Hz give 1 s, and a head never begun gives 0.
  return rate_ > 0 && channels_ > 0 ? static_cast<double>(samples_) / channels_ / rate_ : 0;
}

void SessionHead::drop() {
  // Without a path there is nothing to delete.
  if (path_.isEmpty()) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(QFile::encodeName(path_).constData());
  path_.clear();
}

QString SessionHead::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The path is handed over and cleared, so a later `drop` or the destructor no longer touches the
  // file.
  return std::exchange(path_, QString());
}

QStringList SessionHead::leftIn(const QString& dir) {
  QStringList out;
  const QDir d(dir);
  for (const QString& name : d.entryList({QLatin1String(DayMemory::sessionHeadPrefix) + QStringLiteral("*.pcm")},
                                         QDir::Files | QDir::Hidden, QDir::Name))
    out << d.filePath(name);
  return out;
}

bool SessionHead::recover(const QString& path, const QString& firstSegment, const QString& encoder) {
  const QByteArray name = QFile::encodeName(path);
  const std::optional<Header> h = readHeader(path);
  // Bytes after the header; for example, 384000 bytes in stereo at 48000 Hz hold 384000 / 4 / 2 /
  // 48000 = 1 s.
  const qint64 bytes = QFileInfo(path).size() - static_cast<qint64>(headerBytes);
  const double held = h && bytes > 0 ? static_cast<double>(bytes) / sizeof(float) / h->channels / h->rate : 0;
  // An invalid header gives `held` = 0 too, so such a file is deleted and reported as gone.
  if (held < 0.05) {  // nothing worth a segment, or not a head of ours
    ::unlink(name.constData());
    return true;
  }
  const QString dir = QFileInfo(path).path();
  const double first = h->firstSample;
  // Only the segment the session noted as its first is replaced: a segment
  // of a later session may start within the head's stretch too. A later
  // segment starts where the head's audio is the segments' again.
  const QString noted = h->segment[0] ? QFile::decodeName(h->segment) : firstSegment;
  const std::optional<double> notedAt = noted.isEmpty() ? std::nullopt : DayMemory::segmentStart(noted);
  // The first segment is used only when its name parses and its file still exists.
  const QString segment = notedAt && QFileInfo::exists(dir + QLatin1Char('/') + noted) ? dir + QLatin1Char('/') + noted
                                                                                      : QString();
  // The half second keeps the first segment itself out of the later ones.
  const double after = (segment.isEmpty() ? first : *notedAt) + 0.5;
  const auto later = segmentsBetween(dir, after, first + held);
  // Only audio up to the next later segment is kept: with first sample 100.2, 8 s held and a later
  // segment at 105.0, `keep` = min(8, 4.8) = 4.8 s.
  const double keep = later.empty() ? held : std::min(held, later.front().first - first);
  // A first segment already lasting at least `keep` minus 50 ms holds the head's audio, so the
  // head simply goes.
  if (keep < 0.05 || (!segment.isEmpty() && DayMemory::adtsDuration(segment).value_or(0) >= keep - 0.05)) {
    ::unlink(name.constData());
    return true;
  }
  const QString part = path + QStringLiteral(".aac.part");
  ChildRequest r;
  r.program = encoder;
  // ffmpeg skips the header, reads raw float at the header's rate and channels, stops after `keep`
  // seconds and writes ADTS AAC at the stored bitrate, or 64k when none was stored.
  r.args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
            QStringLiteral("-skip_initial_bytes"), QString::number(headerBytes), QStringLiteral("-f"),
            QStringLiteral("f32le"), QStringLiteral("-ar"), QString::number(h->rate), QStringLiteral("-ac"),
            QString::number(h->channels), QStringLiteral("-i"), path, QStringLiteral("-t"),
            QString::number(keep, 'f', 3), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
            h->bitrate[0] ? QString::fromLatin1(h->bitrate) : QStringLiteral("64k"), QStringLiteral("-f"),
            QStringLiteral("adts"), part};
  r.timeLimit = 120;
  const ChildResult done = ChildProcess::run(r);
  // Success needs both a clean exit and a measurable ADTS length; otherwise the head stays and
  // false lets a later `recover` try again.
  if (!done.ok() || !DayMemory::adtsDuration(part)) {
    NSLog("Quillon: capture: could not encode the head of a cut session (%@): %@", path,
          QString::fromUtf8(done.err).trimmed());
    QFile::remove(part);
    return false;
  }
  QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
  // The first segment holds a part of the head's audio: the head takes its place.
  if (!segment.isEmpty()) QFile::remove(segment);
  QString named;
  // `moveNoReplace` never overwrites, so the first free name from the head's whole first second on
  // is taken: with a first sample of 100.7 and the names for 100 and 101 taken, the name for 102
  // is used, within 120 tries.
  for (double s = std::floor(first); s < std::floor(first) + 120 && named.isEmpty(); ++s)
    if (moveNoReplace(part, dir + QLatin1Char('/') + SegmentEncoder::fileName(s))) named = SegmentEncoder::fileName(s);
  if (named.isEmpty()) {
    QFile::remove(part);
    return false;
  }
  ::unlink(name.constData());
  NSLog("Quillon: capture: the first %.1f s of a session cut at its start were kept from its head in %@", keep, named);
  return true;
}
