/*
 * Names the application in front: it takes the active window's process id, reads that process's
 * executable name from /proc, and looks the name up through the audio scene's table of clients.
 */
#include "app/FrontmostApp.h"

#include "capture/AudioScene.h"
#include "core/Files.h"

#include <QFileInfo>

namespace FrontmostApp {
QString binaryOf(pid_t pid) {
  const QString proc = QStringLiteral("/proc/%1").arg(pid);
  const QString exe = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
  // Only the file name is kept, e.g. /usr/bin/zoom gives "zoom".
  if (!exe.isEmpty()) return QFileInfo(exe).fileName();
  // Another user's process hides its executable; its short name still shows.
  return QString::fromUtf8(Files::read(proc + QStringLiteral("/comm")).value_or(QByteArray()).trimmed());
}

std::optional<QString> bundle(const ActiveWindow& windows) {
  const std::optional<pid_t> pid = windows.frontmostPid();
  if (!pid) return std::nullopt;
  AudioClient client;
  client.binary = binaryOf(*pid);
  // Without a name there is nothing to look up.
  if (client.binary.isEmpty()) return std::nullopt;
  return AudioSceneApps::bundleOf(client);
}
}  // namespace FrontmostApp
