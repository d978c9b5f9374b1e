#pragma once
#include <QString>

// A fresh folder of our own for child-process output: a unique name made
// with mkdtemp (0700) under `$XDG_RUNTIME_DIR/quillon` when that folder is
// ours, else under the temporary folder. Nobody else can plant a file or a
// link in it before ffmpeg writes there. Removed with everything in it when
// the object goes.
class PrivateWorkDir {
 public:
  explicit PrivateWorkDir(const QString& prefix);
  ~PrivateWorkDir();
  PrivateWorkDir(const PrivateWorkDir&) = delete;
  PrivateWorkDir& operator=(const PrivateWorkDir&) = delete;

  bool ok() const { return !path_.isEmpty(); }
  const QString& path() const { return path_; }
  QString file(const QString& name) const { return path_ + QLatin1Char('/') + name; }

  // `$XDG_RUNTIME_DIR/quillon`, made 0700 when missing; empty when the
  // variable is unset or the folder is not a private folder of ours.
  static QString runtimeBase();

 private:
  QString path_;
};
