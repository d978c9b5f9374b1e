/*
 * Fills AppPaths from the XDG variables. Each variable falls back to its usual place under home
 * when unset or empty, and the application's own folder name is appended. rootedAt builds the same
 * layout below one root and creates the home, tmp and run folders there.
 */
#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QtGlobal>

namespace {
QString envOr(const char* name, const QString& fallback) {
  const QString v = qEnvironmentVariable(name);
  return v.isEmpty() ? fallback : v;
}
}  // namespace

AppPaths AppPaths::fromEnvironment() {
  AppPaths p;
  p.home = envOr("HOME", QDir::homePath());
  p.configDir = envOr("XDG_CONFIG_HOME", p.home + QStringLiteral("/.config")) + QStringLiteral("/quillon");
  p.supportDir = envOr("XDG_DATA_HOME", p.home + QStringLiteral("/.local/share")) + QStringLiteral("/Quillon");
  p.cacheDir = envOr("XDG_CACHE_HOME", p.home + QStringLiteral("/.cache")) + QStringLiteral("/quillon");
  p.tempDir = envOr("TMPDIR", QStringLiteral("/tmp"));
  while (p.tempDir.size() > 1 && p.tempDir.endsWith(QLatin1Char('/'))) p.tempDir.chop(1);
  // There is no fallback here. Empty means that no runtime folder exists.
  p.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return p;
}

AppPaths AppPaths::rootedAt(const QString& root) {
  AppPaths p;
  p.home = root + QStringLiteral("/home");
  p.configDir = p.home + QStringLiteral("/.config/quillon");
  p.supportDir = p.home + QStringLiteral("/.local/share/Quillon");
  p.cacheDir = p.home + QStringLiteral("/.cache/quillon");
  p.tempDir = root + QStringLiteral("/tmp");
  p.runtimeDir = root + QStringLiteral("/run");
  QDir().mkpath(p.home);
  QDir().mkpath(p.tempDir);
  QDir().mkpath(p.runtimeDir);
  return p;
}

QString AppPaths::expandTilde(const QString& path) const {
  if (path == QStringLiteral("~")) return home;
  // "~/notes" becomes home + "/notes". "~other/x" and "a/~" are returned unchanged.
  if (path.startsWith(QStringLiteral("~/"))) return home + path.mid(1);
  return path;
}
