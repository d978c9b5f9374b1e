/*
 * Makes a uniquely named 0700 folder with mkdtemp, under the runtime base when runtimeBase accepts
 * it and under QDir::tempPath otherwise, and removes it with removeTree on destruction.
 */
#include "core/PrivateWorkDir.h"

#include "core/Files.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

QString PrivateWorkDir::runtimeBase() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return {};
  const QByteArray base = runtime + "/quillon";
  ::mkdir(base.constData(), 0700);
  struct stat st {};
  // Never a link, never someone else's, never open to others.
  if (::lstat(base.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return QFile::decodeName(base);
}

PrivateWorkDir::PrivateWorkDir(const QString& prefix) {
  QString base = runtimeBase();
  if (base.isEmpty()) base = QDir::tempPath();
  QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + prefix) + "XXXXXX";
  // On failure path_ stays empty: ok() answers false and the destructor removes nothing.
  if (::mkdtemp(pattern.data())) path_ = QFile::decodeName(pattern);
}

PrivateWorkDir::~PrivateWorkDir() {
  if (!path_.isEmpty()) Files::removeTree(path_);
}
