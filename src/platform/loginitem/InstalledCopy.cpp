/*
 * An executable counts as installed only when it is an executable file in a folder named "bin"
 * whose parent holds share/quillon. For example, /usr/bin/quillon qualifies when
 * /usr/share/quillon exists.
 */
#include "platform/loginitem/LoginItem.h"

#include <QDir>
#include <QFileInfo>

bool isInstalledCopy(const QString& executablePath) {
  const QFileInfo exe(executablePath);
  if (!exe.isFile() || !exe.isExecutable()) return false;
  const QDir bin = exe.absoluteDir();
  if (bin.dirName() != QLatin1String("bin")) return false;
  return QFileInfo(bin.absoluteFilePath(QStringLiteral("../share/quillon"))).isDir();
}
