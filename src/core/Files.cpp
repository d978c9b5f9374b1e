#include "core/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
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

bool writeAtomically(const QString& path, const QByteArray& bytes) {
  ensurePrivateDir(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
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
