/*
 * Tests the append-only JSON-lines log, the atomic whole-file write and the canonical JSON
 * encoder, each against files in a fresh folder. The JSON-lines tests append rows and then read
 * the file back. They check that a torn tail, a full disk, undecodable lines, missing folders and
 * parallel writers each leave only whole, decodable rows. TinyDisk supplies a small filesystem
 * that can be filled and then given room again, so a refused append can be observed.
 */
#include "core/Files.h"
#include "core/Json.h"
#include "core/JsonLines.h"
#include "support/TestEnv.h"
#include "support/TinyDisk.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Builds a distinct two-key row for each index, so equality checks show exactly which appends
// survived; line(3) is never appended, only its torn prefix is written by hand.
QJsonObject line(int i) { return QJsonObject{{QStringLiteral("t"), i}, {QStringLiteral("text"), QStringLiteral("n%1").arg(i)}}; }
}  // namespace

TEST(JsonLines, TornLastLineNeverGluesOntoTheNextAppend) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/day.jsonl");
  ASSERT_TRUE(JsonLines::append(path, line(1)));
  ASSERT_TRUE(JsonLines::append(path, line(2)));
  // A crash mid-write leaves half an object without its newline.
  TestEnv::writeFile(path, TestEnv::readFile(path) + "{\"t\":3,\"te");
  ASSERT_TRUE(JsonLines::append(path, line(4)));

  const auto rows = JsonLines::read(path);
  // Three rows means the torn fragment was dropped as undecodable and the rest kept in order; the
  // raw file is printed if the count is wrong.
  ASSERT_EQ(rows.size(), 3u) << TestEnv::readFile(path).toStdString();
  EXPECT_EQ(rows[0], line(1));
  EXPECT_EQ(rows[1], line(2));
  EXPECT_EQ(rows[2], line(4));
}

// A full disk may take the first part of an append (the slack of the file's
// last block); the file must still end on a whole line.
TEST(JsonLines, AnAppendTheDiskRefusesLeavesNoTornLine) {
  TinyDisk disk;
  SCOPED_TRACE(disk.kind());
  const QString path = disk.path() + QStringLiteral("/day.jsonl");
  ASSERT_TRUE(JsonLines::append(path, line(1)));
  const QByteArray before = TestEnv::readFile(path);
  disk.fill();
  std::vector<QByteArray> many;
  // 400 encoded rows are far more than the slack left after fill(), so part of the batch can be
  // taken before the disk refuses the rest.
  for (int i = 0; i < 400; ++i) many.push_back(Json::encode(line(i)));
  EXPECT_FALSE(JsonLines::appendEncoded(path, many));
  // The refused batch must leave the file byte for byte as it was, not with its first part kept.
  EXPECT_EQ(TestEnv::readFile(path), before);
  disk.makeRoom();
  ASSERT_TRUE(JsonLines::append(path, line(2)));
  EXPECT_EQ(JsonLines::read(path), (std::vector<QJsonObject>{line(1), line(2)}));
}

TEST(JsonLines, UndecodableLinesAreSkippedAndMissingFileIsEmpty) {
  const QString dir = TestEnv::freshDir();
  EXPECT_TRUE(JsonLines::read(dir + QStringLiteral("/none.jsonl")).empty());

  const QString path = dir + QStringLiteral("/mixed.jsonl");
  // Of the six lines only the first and last decode to objects: plain text, an array, an empty
  // line and a line with an invalid UTF-8 byte are each skipped.
  TestEnv::writeFile(path, "{\"t\":1}\nnot json\n[1,2]\n\n{\"t\":\xff}\n{\"t\":2}\n");
  const auto rows = JsonLines::read(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value(QStringLiteral("t")).toInt(), 1);
  EXPECT_EQ(rows[1].value(QStringLiteral("t")).toInt(), 2);
}

TEST(JsonLines, CreatesPrivateFolderAndFileOnDemand) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/a/b/log.jsonl");
  ASSERT_TRUE(JsonLines::append(path, line(1)));
  EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);  // no group or other bits
  // The parent folder a/b, created on demand, gets the same mask check as the file.
  EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x0077, 0);
}

TEST(JsonLines, ConcurrentAppendsStayWholeLines) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/busy.jsonl");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) JsonLines::append(path, line(t * 1000 + i));
    });
  for (auto& th : threads) th.join();
  // Four threads of 200 appends give 800 rows only if no two writes interleave into one broken
  // line; append's result is ignored here, so the count alone decides.
  EXPECT_EQ(JsonLines::read(path).size(), 800u);
}

TEST(Files, AtomicWriteReplacesWholeDocumentPrivately) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/doc.json");
  ASSERT_TRUE(Files::writeAtomically(path, Json::encode(line(1))));
  ASSERT_TRUE(Files::writeAtomically(path, Json::encode(line(2))));
  // The second write replaces the first whole; decoding would fail if any of the first document
  // remained.
  EXPECT_EQ(Json::decodeObject(TestEnv::readFile(path)), line(2));
  EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);
}

TEST(Json, EncodesWithSortedKeysAndIntegralNumbersWithoutFraction) {
  const QJsonObject o{{QStringLiteral("who"), QStringLiteral("You")}, {QStringLiteral("t"), 1700000000.0},
                      {QStringLiteral("text"), QStringLiteral("hi")}, {QStringLiteral("f"), 0.25}};
  // Keys come out in byte order (f, t, text, who), 1700000000.0 prints as an integer, and 0.25
  // keeps its fraction.
  EXPECT_EQ(Json::encode(o), QByteArray(R"({"f":0.25,"t":1700000000,"text":"hi","who":"You"})"));
}
