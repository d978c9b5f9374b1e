/*
 * Tests which private per-user folder RuntimeFolder chooses. When the runtime directory can be
 * used and "quillon" there is this user's own real folder, that folder is used and set to mode
 * 0700. Otherwise a uniquely named "quillon-" folder is made in the temporary folder and deleted
 * when the RuntimeFolder is destroyed. Each case builds AppPaths rooted in a fresh folder and
 * checks the chosen path and its permission bits.
 */
#include "platform/paths/RuntimeFolder.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An empty runtimeDir is the case with no runtime directory at all.
AppPaths pathsIn(const QString& root, bool withRuntimeDir) {
  AppPaths p = AppPaths::rootedAt(root);
  if (!withRuntimeDir) p.runtimeDir.clear();
  return p;
}
// lstat does not follow a link, and the 0777 mask keeps only the permission bits. If the call
// fails, st stays zeroed and the result is 0.
mode_t modeOf(const QString& dir) {
  struct stat st {};
  ::lstat(QFile::encodeName(dir).constData(), &st);
  return st.st_mode & 0777;
}
}  // namespace

TEST(RuntimeFolder, TheRuntimeFolderOfThisUserIsUsedAndKeptPrivate) {
  const QString root = TestEnv::freshDir();
  const AppPaths paths = pathsIn(root, true);
  {
    RuntimeFolder made(paths);
    EXPECT_EQ(made.path(), paths.runtimeDir + "/quillon");
    EXPECT_EQ(modeOf(made.path()), 0700u);
  }
  ::chmod(QFile::encodeName(paths.runtimeDir + "/quillon").constData(), 0777);
  RuntimeFolder opened(paths);
  EXPECT_EQ(opened.path(), paths.runtimeDir + "/quillon");
  EXPECT_EQ(modeOf(opened.path()), 0700u) << "closed to others";
}

// Without XDG_RUNTIME_DIR, or with a "quillon" folder that is not ours alone,
// a new private folder with a unique name in the temporary folder.
TEST(RuntimeFolder, AFolderNotOwnedByThisUserIsNeverUsed) {
  const QString root = TestEnv::freshDir();
  struct Case {
    const char* name;
    bool runtimeDir;
    std::function<bool(const QString& quillon)> plant;
  };
  // Each plant callback prepares what sits at runtimeDir/quillon: nothing, a symbolic link to
  // another folder, or a folder owned by uid and gid 65534.
  const Case cases[] = {
      {"no runtime folder", false, [](const QString&) { return true; }},
      {"a link", true,
       [root](const QString& quillon) {
         QDir().mkpath(root + "/elsewhere");
         return QFile::link(root + "/elsewhere", quillon);
       }},
      {"another user's", true,
       [](const QString& quillon) {
         return QDir().mkpath(quillon) && ::chown(QFile::encodeName(quillon).constData(), 65534, 65534) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString caseRoot = TestEnv::freshDir();
    const AppPaths paths = pathsIn(caseRoot, c.runtimeDir);
    // Handing a folder to another uid needs root. When planting fails, the case is skipped, but
    // only if the test is not running as root.
    if (!c.plant(paths.runtimeDir + "/quillon")) {
      ASSERT_NE(::getuid(), 0u);
      continue;  // only root can give a folder to another user
    }
    QString made;
    {
      RuntimeFolder folder(paths);
      made = folder.path();
      EXPECT_TRUE(made.startsWith(paths.tempDir + "/quillon-")) << made.toStdString();
      EXPECT_EQ(modeOf(made), 0700u);
      // A second RuntimeFolder made while the first is alive gets a different path.
      EXPECT_NE(RuntimeFolder(paths).path(), made) << "a unique name";
    }
    EXPECT_FALSE(QFileInfo::exists(made)) << "removed when the application ends";
  }
}
