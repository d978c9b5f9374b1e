/*
 * Thin wrappers over Linux calls: birthTime asks statx for the creation time of the entry named,
 * not a link's target, and renameNoReplace moves with renameat2's no-replace flag, falling back to
 * a hard link and an unlink when the call fails with EINVAL.
 */
#include "core/FileMoves.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {
std::optional<double> birthTime(const QString& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0)
    return std::nullopt;
  // statx can succeed yet leave STATX_BTIME out of the mask it fills in.
  if (!(sx.stx_mask & STATX_BTIME)) return std::nullopt;
  return static_cast<double>(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9;
}

bool renameNoReplace(const QString& from, const QString& to, QString* why) {
  const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
  int rc = ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {
    // A file system without the flag: a hard link never replaces either.
    rc = ::link(a.constData(), b.constData());
    if (rc == 0) ::unlink(a.constData());
  }
  if (rc != 0 && why) *why = QString::fromLocal8Bit(std::strerror(errno));
  return rc == 0;
}
}  // namespace Files
