// Removal and moves inside the record that never follow a link out of it.
// The walk works on open folder descriptors (openat with O_NOFOLLOW,
// unlinkat), so a link met anywhere below the starting entry is removed as
// a link, and a folder swapped for a link during the walk is not entered.
#include "core/Files.h"

#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {
namespace {
bool removeAt(int parent, const char* name) {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool all = true;
  while (const dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    all = removeAt(::dirfd(dir), n) && all;
  }
  ::closedir(dir);
  return (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && all;
}

QString resolvedFolder(const QString& dir) {
  const QString canonical = QFileInfo(dir).canonicalFilePath();
  return canonical.isEmpty() ? QString() : canonical;
}
}  // namespace

bool removeTree(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  const int parent = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return errno == ENOENT;
  const bool removed = removeAt(parent, QFile::encodeName(info.fileName()).constData());
  ::close(parent);
  return removed;
}

bool within(const QString& root, const QString& path) {
  const QString top = resolvedFolder(root);
  const QString folder = resolvedFolder(QFileInfo(path).absolutePath());
  if (top.isEmpty() || folder.isEmpty()) return false;
  return folder == top || folder.startsWith(top == QLatin1String("/") ? top : top + QLatin1Char('/'));
}

bool removeInside(const QString& root, const QString& path) {
  if (!within(root, path)) {
    // A folder that does not exist holds nothing to remove.
    if (!QFileInfo::exists(QFileInfo(path).absolutePath())) return true;
    NSLog("Quillon: not removing %@: its folder leads out of %@", path, root);
    return false;
  }
  return removeTree(path);
}

bool ensureRealDir(const QString& dir) {
  const QByteArray path = QFile::encodeName(dir);
  struct stat st {};
  if (::lstat(path.constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    if (!S_ISLNK(st.st_mode) || ::unlink(path.constData()) != 0) return false;
    NSLog("Quillon: removed the link %@ that stood in place of a folder", dir);
  }
  return ensurePrivateDir(QFileInfo(dir).absolutePath()) &&
         (::mkdir(path.constData(), 0700) == 0 || (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)));
}
}  // namespace Files
