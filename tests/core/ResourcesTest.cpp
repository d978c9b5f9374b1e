/*
 * Tests how Resources chooses between an installed share folder and a developer folder for the
 * engine scripts, the icons and the version text. Each lookup is made afresh on every call, so
 * files written after construction count.
 */
#include "core/Resources.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(Resources, InstalledFolderWinsOnlyWithItsMarkerFile) {
  const QString root = TestEnv::freshDir();
  const QString res = root + QStringLiteral("/share/quillon"), dev = root + QStringLiteral("/dev");
  // Neither folder exists yet; each step below adds only the files that lookup needs.
  Resources r(res, dev);
  // Neither place: the developer path, never an empty string.
  EXPECT_EQ(r.engineDir(), dev + QStringLiteral("/engine"));

  TestEnv::writeFile(res + QStringLiteral("/engine/other.py"), "");
  EXPECT_EQ(r.engineDir(), dev + QStringLiteral("/engine"));  // no capture_ui.py: not the engine
  TestEnv::writeFile(res + QStringLiteral("/engine/capture_ui.py"), "");
  EXPECT_EQ(r.engineDir(), res + QStringLiteral("/engine"));  // looked up afresh on each call

  EXPECT_EQ(r.iconsDir(), dev + QStringLiteral("/icons"));
  TestEnv::writeFile(res + QStringLiteral("/icons/rings-black.png"), "");
  EXPECT_EQ(r.iconsDir(), res + QStringLiteral("/icons"));
}

TEST(Resources, VersionTakesTheFirstNonEmptyFile) {
  const QString root = TestEnv::freshDir();
  const QString res = root + QStringLiteral("/res"), dev = root + QStringLiteral("/dev");
  Resources r(res, dev);
  // With no VERSION file in either folder the version falls back to 1.0.0.
  EXPECT_EQ(r.version(), QStringLiteral("1.0.0"));
  TestEnv::writeFile(res + QStringLiteral("/VERSION"), "\n");
  TestEnv::writeFile(dev + QStringLiteral("/VERSION"), "2.3.4\n");
  // A VERSION holding only a newline counts as empty, so the developer folder's file is used, with
  // its newline trimmed.
  EXPECT_EQ(r.version(), QStringLiteral("2.3.4"));
  TestEnv::writeFile(res + QStringLiteral("/VERSION"), " 3.0 \n");
  // Once the installed file has text it wins, with the surrounding spaces removed.
  EXPECT_EQ(r.version(), QStringLiteral("3.0"));
}
