#include "core/Files.h"
#include "support/TestEnv.h"
#include "support/TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
QStringList entriesOf(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
}  // namespace

// A document that cannot be written whole must leave the old one as it was
// and say so; the write buffer must not turn a failed write into an empty file.
TEST(WriteAtomically, FullDiskKeepsTheOldDocumentAndReportsFailure) {
  TinyDisk disk;
  SCOPED_TRACE(disk.kind());
  const QString folder = disk.path() + QStringLiteral("/settings");
  const QString path = folder + QStringLiteral("/io.quillon.Quillon.json");
  const QByteArray old = R"({"alwaysOn":true,"outputDir":"/home/me/Recordings"})";
  ASSERT_TRUE(Files::writeAtomically(path, old));
  disk.fill();

  for (const auto durability : {Files::Durability::synced, Files::Durability::cached}) {
    for (const qsizetype size : {1, 40, 4095, 4096, 4097, 16383, 16384, 16385, 65536, 300 * 1024, 700 * 1024}) {
      SCOPED_TRACE(size);
      EXPECT_FALSE(Files::writeAtomically(path, QByteArray(size, 'x'), durability));
      EXPECT_EQ(TestEnv::readFile(path), old);
      EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("io.quillon.Quillon.json")}) << "no temporary file left";
    }
  }

  disk.makeRoom();
  ASSERT_TRUE(Files::writeAtomically(path, "{}"));
  EXPECT_EQ(TestEnv::readFile(path), QByteArray("{}"));
  EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);
}

TEST(WriteAtomically, UnwritableFoldersFailWithoutTouchingAnything) {
  const QString dir = TestEnv::freshDir();
  TestEnv::writeFile(dir + QStringLiteral("/file"), "x");
  EXPECT_FALSE(Files::writeAtomically(dir + QStringLiteral("/file/below/doc.json"), "{}"));
  EXPECT_EQ(TestEnv::readFile(dir + QStringLiteral("/file")), QByteArray("x"));

  TinyDisk disk;
  const QString path = disk.path() + QStringLiteral("/doc.json");
  ASSERT_TRUE(Files::writeAtomically(path, "old"));
  if (!disk.makeReadOnly()) GTEST_SKIP() << "no read-only mount here (cannot mount)";
  EXPECT_FALSE(Files::writeAtomically(path, "new"));
  EXPECT_EQ(TestEnv::readFile(path), QByteArray("old"));
  disk.makeWritable();
}

// A symbolic link (settings kept in a dotfiles folder) stays a link; the
// document it points to is replaced.
TEST(WriteAtomically, WritesThroughASymbolicLink) {
  const QString dir = TestEnv::freshDir();
  const QString target = dir + QStringLiteral("/real.json");
  const QString link = dir + QStringLiteral("/link.json");
  TestEnv::writeFile(target, "old");
  ASSERT_TRUE(QFile::link(target, link));
  ASSERT_TRUE(Files::writeAtomically(link, "new"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(TestEnv::readFile(target), QByteArray("new"));
}
