/*
 * Resolves resource folders by probing: pick returns the installed subfolder when a marker file
 * exists inside it, else the developer-tree path without checking it; version reads VERSION from
 * the installed folder, then the developer root, taking the first non-empty text.
 */
#include "core/Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

Resources::Resources(QString resourceDir, QString developerRoot)
    : resourceDir_(std::move(resourceDir)), developerRoot_(std::move(developerRoot)) {}

Resources Resources::forExecutable(const QString& executablePath) {
  const QString bin = QFileInfo(executablePath).absolutePath();
  // cleanPath folds the '..': an executable at /x/bin/app gives /x/share/quillon; the developer
  // root is fixed at build time by QUILLON_SOURCE_DIR.
  return Resources(QDir::cleanPath(bin + QStringLiteral("/../share/quillon")), QStringLiteral(QUILLON_SOURCE_DIR));
}

QString Resources::pick(const QString& sub, const QString& marker, const QString& devSub) const {
  const QString candidate = resourceDir_ + QLatin1Char('/') + sub;
  if (QFileInfo::exists(candidate + QLatin1Char('/') + marker)) return candidate;
  return developerRoot_ + QLatin1Char('/') + devSub;
}

QString Resources::engineDir() const {
  return pick(QStringLiteral("engine"), QStringLiteral("capture_ui.py"), QStringLiteral("engine"));
}

QString Resources::iconsDir() const {
  return pick(QStringLiteral("icons"), QStringLiteral("rings-black.png"), QStringLiteral("icons"));
}

QString Resources::version() const {
  for (const QString& candidate : {resourceDir_ + QStringLiteral("/VERSION"), developerRoot_ + QStringLiteral("/VERSION")}) {
    QFile file(candidate);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    if (!text.isEmpty()) return text;
  }
  // Neither file readable and non-empty: a fixed fallback.
  return QStringLiteral("1.0.0");
}
