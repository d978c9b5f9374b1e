/*
 * Finds or makes a folder that only this user can reach. ensurePrivate inspects the path with
 * lstat, so a symbolic link is judged as itself and refused. It creates a missing folder as 0700
 * and takes group and other access away from an existing folder of ours. The constructor prefers
 * <runtime>/quillon and otherwise makes a temporary folder that is deleted with the object.
 * forResults makes the same choice, but through mkdtemp, whose folder stays.
 */
#include "platform/paths/RuntimeFolder.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> RuntimeFolder::ensurePrivate(const QString& dir) {
  const QByteArray path = QFile::encodeName(dir);
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) {
    // The second lstat reads back the folder just made, so the owner and type checks below also
    // cover it.
    if (::mkdir(path.constData(), 0700) != 0 || ::lstat(path.constData(), &st) != 0) return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
  // chmod runs only when group or other bits are set: 0750 becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return std::nullopt;
  return dir;
}

QString RuntimeFolder::forResults(const AppPaths& paths) {
  if (!paths.runtimeDir.isEmpty())
    if (const auto ours = ensurePrivate(paths.runtimeDir + QStringLiteral("/quillon"))) return *ours;
  QByteArray pattern = QFile::encodeName(paths.tempDir + QStringLiteral("/quillon-XXXXXX"));
  // mkdtemp fills in the Xs in place and creates the folder with mode 0700. On failure the result
  // is empty.
  return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
}

RuntimeFolder::RuntimeFolder(const AppPaths& paths) {
  if (!paths.runtimeDir.isEmpty()) {
    const QString dir = paths.runtimeDir + QStringLiteral("/quillon");
    if (const auto ours = ensurePrivate(dir)) {
      path_ = *ours;
      return;
    }
    NSLog("Quillon: %@ is not this user's private folder; using a new one for the console page", dir);
  }
  temporary_ = std::make_unique<QTemporaryDir>(paths.tempDir + QStringLiteral("/quillon-XXXXXX"));
  // An invalid temporary folder leaves path_ empty, which path() reports.
  if (temporary_->isValid()) path_ = temporary_->path();
  else NSLog("Quillon: no private folder for the console page could be made in %@", paths.tempDir);
}

RuntimeFolder::~RuntimeFolder() = default;
