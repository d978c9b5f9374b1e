#pragma once
#include <QString>

// Where the engine scripts, icons and build version live: the installed
// resource folder (share/quillon beside the executable's bin/) when it holds
// them, else the developer checkout (the source tree).
class Resources {
 public:
  // resourceDir: the installed share/quillon folder (may not exist);
  // developerRoot: the source tree.
  Resources(QString resourceDir, QString developerRoot);
  // The layout around the running executable.
  static Resources forExecutable(const QString& executablePath);

  // Both are looked up afresh on every call.
  QString engineDir() const;
  QString iconsDir() const;
  // Computed on each call; the application keeps the launch value.
  QString version() const;

 private:
  QString pick(const QString& sub, const QString& marker, const QString& devSub) const;
  QString resourceDir_;
  QString developerRoot_;
};
