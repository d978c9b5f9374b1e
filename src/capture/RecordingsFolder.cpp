/*
 * Checks whether a recordings folder can take a new segment by creating a probe file and reserving
 * blocks in it, then turns any error number into a plain reason. `allows` keeps at most one
 * outage. The first refusal, or a refusal for another folder, is logged and passed to `onBlocked`,
 * while repeats stay silent. The first success after an outage reports the gap through
 * `onWritableAgain` as one JSON row.
 */
#include "capture/RecordingsFolder.h"

#include "core/Files.h"
#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The nearest part of the path that exists but is not a folder.
QString fileInTheWay(const QString& dir) {
  // Walks upward one parent at a time until the path is empty or "/". For `/a/b/c` where `/a/b` is
  // a plain file, it returns `/a/b`.
  for (QString p = QDir::cleanPath(dir); !p.isEmpty() && p != QLatin1String("/"); p = QFileInfo(p).path()) {
    const QFileInfo info(p);
    if (info.exists() && !info.isDir()) return p;
  }
  return {};
}

// Known causes get fixed wording. ENOTDIR with no blocking file found, and any other error, fall
// through to the lowercased system message.
QString reasonFor(int error, const QString& dir) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return QStringLiteral("the disk is full");
    case EROFS:
      return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM:
      return QStringLiteral("it does not allow Quillon to write there");
    case ENOTDIR:
      if (const QString file = fileInTheWay(dir); !file.isEmpty())
        return file + QStringLiteral(" is a file, not a folder");
      break;
    case ENOENT:
      return QStringLiteral("the folder is missing and could not be made");
    default:
      break;
  }
  return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

// When audio last reached the folder: the newest segment's last write.
std::optional<double> lastSegmentWrite(const QString& dir) {
  std::optional<double> newest;
  // Only `*.aac` files directly in the folder count; with none, the result is empty.
  for (const QFileInfo& f : QDir(dir).entryInfoList({QStringLiteral("*.aac")}, QDir::Files)) {
    // Modification time in seconds since the epoch, the same scale the start of an outage uses.
    const double t = static_cast<double>(f.lastModified().toMSecsSinceEpoch()) / 1000.0;
    if (!newest || t > *newest) newest = t;
  }
  return newest;
}
}  // namespace

std::optional<QString> RecordingsFolder::unwritable(const QString& dir) {
  Files::ensurePrivateDir(dir);
  const QByteArray probe = QFile::encodeName(dir + QStringLiteral("/.quillon-write-check"));
  ::unlink(probe.constData());  // left by a crash
  const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return reasonFor(errno, dir);
  // Reserves the blocks without writing them; where the file system cannot,
  // the C library writes them instead.
  const int error = ::posix_fallocate(fd, 0, probeBytes);
  ::close(fd);
  ::unlink(probe.constData());
  // `posix_fallocate` returns its error number instead of setting errno, and the file is already
  // closed and removed by this point.
  if (error != 0) return reasonFor(error, dir);
  return std::nullopt;
}

bool RecordingsFolder::allows(const QString& dir, double now, std::optional<double> keptFrom) {
  const std::optional<QString> reason = unwritable(dir);
  if (!reason) {
    // A writable folder with no outage in progress has nothing to report.
    if (!outage_) return true;
    const Outage was = *outage_;
    outage_.reset();
    // Audio kept in memory meanwhile reaches the folder: the gap ends where it begins.
    const double to = keptFrom ? std::clamp(*keptFrom, was.since, now) : now;
    NSLog("Quillon: capture health: %@ takes files again; recording resumes after %d s", dir,
          static_cast<long long>(now - was.since));
    if (onWritableAgain)
      onWritableAgain(QJsonObject{{QStringLiteral("episode"), static_cast<qint64>(was.since)},
                                  {QStringLiteral("from"), static_cast<qint64>(was.since)},
                                  {QStringLiteral("to"), static_cast<qint64>(to)},
                                  {QStringLiteral("gap"), true},
                                  {QStringLiteral("restarted"), true},
                                  {QStringLiteral("how"), QStringLiteral("the recorder")},
                                  {QStringLiteral("why"), QStringLiteral("the recordings folder could not be written: ") +
                                                              was.reason}});
    return true;
  }
  // The same folder refused again stays silent; the caller retries later.
  if (outage_ && outage_->dir == dir) return false;  // said already; the schedule retries quietly
  if (!outage_) {
    const auto last = lastSegmentWrite(dir);
    // A segment written at most 120 s before this first refusal was cut short by the same fault.
    // With the last write at 950 and now at 1000, the gap starts at 950. A modification time after
    // now is not trusted, and the gap starts at now.
    const bool torn = last && *last <= now && now - *last <= tornSegmentWindow;
    outage_ = Outage{dir, *reason, torn ? *last : now};
  }
  // A refusal for a different folder keeps the outage's start but updates the folder and reason,
  // so it is announced again below.
  outage_->dir = dir;
  outage_->reason = *reason;
  NSLog("Quillon: capture health: can't write to %@: %@; the audio waits in memory, a minute at most (retrying "
        "quietly)",
        dir, *reason);
  if (onBlocked)
    onBlocked(QStringLiteral("Quillon can't write to ") + dir + QStringLiteral(": ") + *reason +
              QStringLiteral(". It keeps listening and writing down what is said; the audio is saved once there is "
                             "room, its last minute at most"));
  return false;
}
