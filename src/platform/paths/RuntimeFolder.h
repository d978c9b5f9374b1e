#pragma once
#include "platform/paths/AppPaths.h"

#include <QString>
#include <memory>
#include <optional>

class QTemporaryDir;

// The application's private folder for files that live only while it runs
// (the console page, engine scratch files): "<XDG_RUNTIME_DIR>/quillon".
// Without a runtime folder, or when that one is not ours alone, a new folder
// with a unique name in the temporary folder, removed when this goes. A
// folder another user can reach is never used: that user could replace the
// page, and the page sends console commands.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(const AppPaths& paths);
  ~RuntimeFolder();
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  // Empty when no private folder could be made.
  const QString& path() const { return path_; }

  // `dir` when it is a real folder (not a link) owned by this user that no
  // one else can reach; made 0700 when missing. A folder of ours whose mode
  // lets others in is closed to them. Nothing otherwise.
  static std::optional<QString> ensurePrivate(const QString& dir);
  // Where a tool's result file goes when none is named: this user's
  // "<XDG_RUNTIME_DIR>/quillon", else a new private folder in the temporary
  // folder that stays, so the result can be read after the run. Never a
  // fixed name in a folder other users can write to. Empty when neither can
  // be made.
  static QString forResults(const AppPaths& paths);

 private:
  std::unique_ptr<QTemporaryDir> temporary_;
  QString path_;
};
