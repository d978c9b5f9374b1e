#include "core/Files.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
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
// A folder other users can write to: they can plant links in it.
bool sharedFolder(const QString& dir) {
  struct stat st {};
  if (::stat(QFile::encodeName(dir).constData(), &st) != 0) return false;
  return (st.st_mode & (S_IWOTH | S_ISVTX)) != 0;
}

// A link (settings kept in a dotfiles folder) stays a link: the document it
// points to is the one replaced. Nothing when the link cannot be trusted.
std::optional<QString> resolvedTarget(const QString& path) {
  const QFileInfo info(path);
  if (!info.isSymLink()) return path;
  if (sharedFolder(info.absolutePath())) {
    NSLog("Quillon: not writing %@: it is a link in a folder other users can write to", path);
    errno = ELOOP;
    return std::nullopt;
  }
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
  const std::optional<QString> resolved = resolvedTarget(path);
  if (!resolved) return false;
  const QString& target = *resolved;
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

bool isAtomicLeftover(const QString& name) {
  // ".<name>.XXXXXX": mkostemp's six letters and digits after the name of
  // the document, which has an extension or a leading dot of its own.
  static const QRegularExpression form(QStringLiteral("^\\.[^/]*\\.[^/.]+\\.[A-Za-z0-9]{6}$"));
  return form.match(name).hasMatch();
}

int removeAtomicLeftovers(const QString& dir, double olderThan) {
  int removed = 0;
  const QDir folder(dir);
  for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (info.isSymLink() || !isAtomicLeftover(info.fileName())) continue;
    if (static_cast<double>(info.lastModified().toMSecsSinceEpoch()) / 1000.0 >= olderThan) continue;
    if (::unlink(QFile::encodeName(info.absoluteFilePath()).constData()) == 0) ++removed;
  }
  return removed;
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
