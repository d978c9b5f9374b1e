/*
 * Tests the confidential-span list, one JSON object per line under a recording root. Malformed
 * rows are skipped. An unreadable list makes every span confidential and is logged once for each
 * failure. A rewrite within the same instant is reread when its size changes, and calls without a
 * root use the root given to setRoot.
 */
#include "dayrecord/Confidential.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
QString spanLine(double from, double to) {
  // arg's default number format prints whole seconds with no decimals.
  return QStringLiteral("{\"from\":%1,\"to\":%2}\n").arg(from).arg(to);
}

// Sets the file's modification time, nanoseconds included.
void setMtime(const QString& path, const timespec& when) {
  // utimensat takes the access and modification times together, and both are set to the same
  // instant.
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec mtimeOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mtim;
}
}  // namespace

TEST(Confidential, RowsThatAreNoSpanAreSkippedAndTheRestRead) {
  const QString root = TestEnv::freshDir();
  // A row survives only if from and to are numbers with from below to and why is text or null. Any
  // other row is dropped, and the rest of the file is still read.
  TestEnv::writeFile(Confidential::path(root),
                     "{\"from\":10,\"to\":20,\"why\":\"board\"}\n\n"
                     "{\"from\":30,\"to\":30}\n"            // empty
                     "{\"from\":50,\"to\":40}\n"            // backwards
                     "{\"from\":\"60\",\"to\":70}\n"        // a string
                     "{\"from\":60,\"to\":70,\"why\":7}\n"  // a why that is no text
                     "[1,2]\n"
                     "{\"from\":80,\"to\":90,\"why\":null}\n");
  const auto spans = Confidential::spans(root);
  ASSERT_TRUE(spans);
  EXPECT_EQ(*spans, (std::vector<Confidential::Span>{{10, 20, QStringLiteral("board")}, {80, 90, std::nullopt}}));
}

TEST(Confidential, AFileThatCannotBeReadMakesEverythingConfidentialAndIsToldOnce) {
  const QString root = TestEnv::freshDir();
  const QString path = Confidential::path(root);
  // A folder at the list's path fails to read even for a superuser, which a mode change would not
  // achieve.
  ASSERT_TRUE(QDir().mkpath(path));  // a folder cannot be read as the list, even by root
  FakeLogSink log;
  AppLog::setSink(&log);
  // Five calls all answer true while the list is unreadable, yet the log may name the path only
  // once.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Confidential::covers(0, 100, root));
  EXPECT_FALSE(Confidential::spans(root));
  EXPECT_EQ(log.lines().filter(path).size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();

  // Once it reads, the spans decide again; a later failure is told again.
  ASSERT_TRUE(QDir(path).removeRecursively());
  TestEnv::writeFile(path, spanLine(1000, 2000).toUtf8());
  // 0 to 100 lies outside the listed 1000 to 2000, so only a readable list can answer false; a
  // zero-length 1500 to 1500 inside the span still counts.
  EXPECT_FALSE(Confidential::covers(0, 100, root));
  EXPECT_TRUE(Confidential::covers(1500, 1500, root));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QDir().mkpath(path));
  EXPECT_TRUE(Confidential::covers(0, 100, root));
  AppLog::setSink(nullptr);
  // The second failure was logged again, giving two lines in all.
  EXPECT_EQ(log.lines().filter(path).size(), 2);
}

TEST(Confidential, ARewriteInTheSameInstantIsReadWhenItsSizeChanged) {
  const QString root = TestEnv::freshDir();
  const QString path = Confidential::path(root);
  TestEnv::writeFile(path, spanLine(1000, 2000).toUtf8());
  const timespec first = mtimeOf(path);
  EXPECT_TRUE(Confidential::covers(1500, 1600, root));

  TestEnv::writeFile(path, spanLine(5000, 60000).toUtf8());
  // Putting back the first mtime, nanoseconds included, leaves size as the only visible change,
  // and the new spans must still be read.
  setMtime(path, first);
  EXPECT_FALSE(Confidential::covers(1500, 1600, root));
  EXPECT_TRUE(Confidential::covers(5500, 5600, root));
}

TEST(Confidential, AnAskerWithoutARootReadsTheRootSetAtLaunch) {
  const QString root = TestEnv::freshDir();
  TestEnv::writeFile(Confidential::path(root), spanLine(1000, 2000).toUtf8());
  EXPECT_FALSE(Confidential::covers(1500, 1600));  // the default recordings folder has no list
  // setRoot sets the root used when none, or an empty one, is passed. Clearing it afterwards
  // returns later tests to the default folder.
  Confidential::setRoot(root);
  EXPECT_TRUE(Confidential::covers(1500, 1600));
  EXPECT_TRUE(Confidential::covers(1500, 1600, QString()));
  Confidential::setRoot(QString());
}
