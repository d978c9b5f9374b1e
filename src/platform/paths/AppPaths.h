#pragma once
#include <QString>

// The folders the application keeps its own state in. On Linux they follow
// the XDG base directories; a test roots them all in a temporary folder.
struct AppPaths {
  QString home;        // the owner's home folder
  QString configDir;   // settings suites live here ("~/.config/quillon")
  QString supportDir;  // the application's support folder ("~/.local/share/Quillon")
  QString cacheDir;    // "~/.cache/quillon"
  QString tempDir;     // ends without a slash
  QString runtimeDir;  // XDG_RUNTIME_DIR; empty without one

  // From the environment ($HOME, $XDG_CONFIG_HOME, $XDG_DATA_HOME, ...).
  static AppPaths fromEnvironment();
  // Everything below one root, for tests.
  static AppPaths rootedAt(const QString& root);
  // The default recordings folder ("~/Recordings/Marrowby").
  QString defaultRecordingsDir() const { return home + QStringLiteral("/Recordings/Marrowby"); }
  // Expands a leading "~" to the home folder.
  QString expandTilde(const QString& path) const;
};
