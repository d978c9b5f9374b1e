#include "core/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {
bool ensurePrivateDir(const QString& dir) {
  if (dir.isEmpty()) return false;
  if (QFileInfo(dir).isDir()) return true;
  const QString parent = QFileInfo(dir).absolutePath();
  if (parent != dir && !ensurePrivateDir(parent)) return false;
  if (::mkdir(QFile::encodeName(dir).constData(), 0700) == 0) return true;
  return QFileInfo(dir).isDir();  // another thread may have made it meanwhile
}

namespace {
// A link (settings kept in a dotfiles folder) stays a link: the document it
// points to is the one replaced.
QString resolvedTarget(const QString& path) {
  const QFileInfo info(path);
  if (!info.isSymLink()) return path;
  const QString target = info.symLinkTarget();
  return target.isEmpty() ? path : target;
}

bool syncFolder(const QByteArray& dir) {
  const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
}  // namespace

// Every step is checked: a write that fits a buffer can still fail when the
// buffer is flushed, and a full disk must never turn into an empty document.
bool writeAtomically(const QString& path, const QByteArray& bytes, Durability durability) {
  const QString target = resolvedTarget(path);
  const QString dir = QFileInfo(target).absolutePath();
  ensurePrivateDir(dir);
  QByteArray temp = QFile::encodeName(dir + QStringLiteral("/.") + QFileInfo(target).fileName() +
                                      QStringLiteral(".XXXXXX"));
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600
  if (fd < 0) return false;
  const bool synced = durability == Durability::synced;
  bool ok = writeAll(fd, bytes.constData(), bytes.size()) && (!synced || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.constData(), QFile::encodeName(target).constData()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(temp.constData());
    errno = error;
    return false;
  }
  return !synced || syncFolder(QFile::encodeName(dir));
}

bool writeAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, data, static_cast<size_t>(size));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    size -= w;
  }
  return true;
}

std::optional<QByteArray> read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}
}  // namespace Files
