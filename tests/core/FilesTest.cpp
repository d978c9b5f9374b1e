#include "core/Files.h"
#include "support/TestEnv.h"
#include "support/TinyDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A link in a folder others can write to may have been planted by any of
// them (the kernel's own link guard does not see a rename over its target):
// the write is refused and the file it names keeps its bytes and its mode.
TEST(WriteAtomically, RefusesALinkInAFolderOthersCanWriteTo) {
  const QString outside = TestEnv::freshDir(QStringLiteral("victim"));
  const QString victim = outside + QStringLiteral("/thesis.txt");
  for (const int mode : {01777, 0777, 01700}) {
    SCOPED_TRACE(mode);
    TestEnv::writeFile(victim, "mine");
    ::chmod(QFile::encodeName(victim).constData(), 0644);
    const QString shared = TestEnv::freshDir(QStringLiteral("shared"));
    ::chmod(QFile::encodeName(shared).constData(), static_cast<mode_t>(mode));
    const QString planted = shared + QStringLiteral("/quillon-record-hidden.txt");
    ASSERT_TRUE(QFile::link(victim, planted));
    errno = 0;
    EXPECT_FALSE(Files::writeAtomically(planted, "report"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(TestEnv::readFile(victim), QByteArray("mine"));
    EXPECT_EQ(QFileInfo(victim).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
  }
}

namespace {
// A folder outside the tree with one file, and a tree that links to it at
// every depth; the outside folder must keep its file whatever is removed.
struct PlantedTree {
  QString outside = TestEnv::freshDir(QStringLiteral("outside"));
  QString root = TestEnv::freshDir(QStringLiteral("root"));
  QString tree = root + QStringLiteral("/tree");
  PlantedTree() {
    TestEnv::writeFile(outside + QStringLiteral("/thesis.txt"), "x");
    TestEnv::writeFile(tree + QStringLiteral("/a.txt"), "a");
    TestEnv::writeFile(tree + QStringLiteral("/deep/er/b.txt"), "b");
    QFile::link(outside, tree + QStringLiteral("/link"));
    QFile::link(outside, tree + QStringLiteral("/deep/er/link"));
    QFile::link(outside + QStringLiteral("/thesis.txt"), tree + QStringLiteral("/deep/file-link"));
    QFile::link(outside, root + QStringLiteral("/top-link"));
  }
  bool outsideIntact() const { return TestEnv::readFile(outside + QStringLiteral("/thesis.txt")) == "x"; }
};
}  // namespace

TEST(RemoveTree, RemovesLinksNeverWhatTheyPointTo) {
  PlantedTree t;
  EXPECT_TRUE(Files::removeTree(t.tree));
  EXPECT_FALSE(QFileInfo::exists(t.tree));
  EXPECT_TRUE(t.outsideIntact());

  // The entry itself a link to a folder: the link goes, the folder stays whole.
  EXPECT_TRUE(Files::removeTree(t.root + QStringLiteral("/top-link")));
  EXPECT_FALSE(QFileInfo(t.root + QStringLiteral("/top-link")).isSymLink());
  EXPECT_TRUE(t.outsideIntact());

  EXPECT_TRUE(Files::removeTree(t.root + QStringLiteral("/never-was")));
  EXPECT_EQ(entriesOf(t.root), QStringList());
}

TEST(RemoveTree, NothingLeavesTheRootThroughALinkedFolder) {
  PlantedTree t;
  const QString through = t.root + QStringLiteral("/top-link/thesis.txt");
  EXPECT_TRUE(Files::within(t.root, t.tree + QStringLiteral("/a.txt")));
  EXPECT_TRUE(Files::within(t.root, t.root + QStringLiteral("/top-link")));  // the link itself is inside
  EXPECT_FALSE(Files::within(t.root, through));
  EXPECT_FALSE(Files::within(t.root, t.root + QStringLiteral("/../elsewhere")));
  EXPECT_FALSE(Files::removeInside(t.root, through));
  EXPECT_TRUE(t.outsideIntact());
  EXPECT_TRUE(Files::removeInside(t.root, t.tree));
  EXPECT_TRUE(t.outsideIntact());
}

TEST(RemoveTree, ARealFolderTakesThePlaceOfAPlantedLink) {
  PlantedTree t;
  const QString aside = t.root + QStringLiteral("/top-link");
  ASSERT_TRUE(Files::ensureRealDir(aside));
  EXPECT_FALSE(QFileInfo(aside).isSymLink());
  EXPECT_TRUE(QFileInfo(aside).isDir());
  EXPECT_TRUE(t.outsideIntact());
  TestEnv::writeFile(t.root + QStringLiteral("/plain"), "p");
  EXPECT_FALSE(Files::ensureRealDir(t.root + QStringLiteral("/plain")));
  EXPECT_EQ(TestEnv::readFile(t.root + QStringLiteral("/plain")), QByteArray("p"));
}

// Only the writer's own temporary names, and only old ones, are swept.
TEST(WriteAtomically, LeftoversOfInterruptedWritesAreSweptOnlyWhenOld) {
  const QString dir = TestEnv::freshDir();
  const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  struct Case {
    const char* name;
    double age;
    bool swept;
  };
  const Case cases[] = {{"..zone-pending.json.aB3dE9", 120, true},
                        {".2026-11-18.jsonl.Zz0000", 3600, true},
                        {".live-state.json.q1w2e3", 10, false},  // a write may still be going on
                        {".running", 3600, false},
                        {"2026-11-18.jsonl", 3600, false},
                        {".notes.md.toolong1", 3600, false},
                        {".zone-pending.json", 3600, false},
                        {".iphone-import.ledger", 3600, false}};
  for (const Case& c : cases) {
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(c.name);
    TestEnv::writeFile(path, "x");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now - c.age)), QFileDevice::FileModificationTime);
  }
  EXPECT_EQ(Files::removeAtomicLeftovers(dir, now - 60), 2);
  for (const Case& c : cases)
    EXPECT_EQ(QFileInfo::exists(dir + QLatin1Char('/') + QString::fromLatin1(c.name)), !c.swept) << c.name;
}
