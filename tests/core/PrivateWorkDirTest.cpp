#include "core/PrivateWorkDir.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// ffmpeg writes with -y into the clip's work folder: it must be a fresh
// private folder nobody else could have planted a link in.
TEST(PrivateWorkDir, IsAFreshPrivateFolderUnderOurRuntimeFolderOrElseTheTemporaryOne) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  const QString runtime = TestEnv::freshDir("runtime");
  qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
  QString first;
  {
    const PrivateWorkDir a("split-"), b("split-");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(a.path().startsWith(runtime + "/quillon/split-"));
    const QFile::Permissions p = QFileInfo(a.path()).permissions();
    EXPECT_EQ(p & 0x0077, 0) << std::hex << p;  // nothing for the group or others
    EXPECT_EQ(p & 0x7000, 0x7000) << std::hex << p;
    first = a.path();
    TestEnv::writeFile(a.file("gap0.aac"), "x");
  }
  EXPECT_FALSE(QFileInfo::exists(first));

  // Someone else's link in place of our folder is not followed.
  QDir(runtime + "/quillon").removeRecursively();
  const QString elsewhere = TestEnv::freshDir("elsewhere");
  ASSERT_TRUE(QFile::link(elsewhere, runtime + "/quillon"));
  EXPECT_TRUE(PrivateWorkDir::runtimeBase().isEmpty());
  const PrivateWorkDir c("split-");
  EXPECT_TRUE(c.ok());
  EXPECT_FALSE(c.path().startsWith(runtime));
  EXPECT_TRUE(QDir(elsewhere).isEmpty());
  qputenv("XDG_RUNTIME_DIR", saved);
}
