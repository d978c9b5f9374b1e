/*
 * Tests the rows of the live feed and the per-day file that holds them. liveRow turns a DayLine
 * into a JSON object: its id is "ao-" plus the time to three decimals, and its line is tagged ROOM
 * with no speaker, ME for "You", THEM for any other name, or the given label when retag is set.
 * appendLive writes rows into the day's file, and rewriteLive removes a span's rows from that
 * file. ensureTodaysLiveFile creates today's file empty.
 */
#include "DayRecordFixture.h"
#include "core/JsonLines.h"

TEST(LiveFeed, RowsTable) {
  struct Case {
    DayLine line;
    bool retag;
    std::optional<QString> label;
    const char* id;
    const char* text;
  } cases[] = {
      {{12.5, QStringLiteral("hello there"), std::nullopt, {}}, false, std::nullopt, "ao-12.500", "ROOM: hello there"},
      {{12.5, QStringLiteral("hello there"), std::nullopt, {}}, true, QStringLiteral("ME"), "ao-12.500", "ME: hello there"},
      {{3, QStringLiteral("hi"), QStringLiteral("You"), {}}, false, std::nullopt, "ao-3.000", "ME: hi"},
      {{3, QStringLiteral("hi"), QStringLiteral("Other side"), {}}, false, std::nullopt, "ao-3.000", "THEM: hi"},
      {{3, QStringLiteral("hi"), QStringLiteral("Dana"), {}}, false, std::nullopt, "ao-3.000", "THEM: hi"},
      {{3.0004, QStringLiteral("hi"), std::nullopt, {}}, true, QStringLiteral("Voice B"), "ao-3.000", "Voice B: hi"},
  };
  for (const Case& c : cases) {
    // The last argument is the arrival time in seconds; arrivedEpochMs is that value times 1000,
    // so 2000 becomes 2000000.
    const QJsonObject row = DayMemory::liveRow(c.line, c.retag, c.label, 2000);
    // The id keeps three decimals, so 3.0004 becomes "ao-3.000", the same id as 3.
    EXPECT_EQ(row.value(QStringLiteral("id")).toString(), QString::fromLatin1(c.id));
    EXPECT_EQ(row.value(QStringLiteral("line")).toString(), QString::fromUtf8(c.text));
    // The "retag" key is present only on retagged rows.
    EXPECT_EQ(row.contains(QStringLiteral("retag")), c.retag);
    EXPECT_EQ(row.value(QStringLiteral("arrivedEpochMs")).toDouble(), 2000000);
  }
  // endEpochMs is the line's time in milliseconds: 1000.25 s gives 1000250.
  EXPECT_EQ(DayMemory::liveRow({1000.25, QStringLiteral("x"), {}, {}}, false, {}, 0).value(QStringLiteral("endEpochMs")),
            QJsonValue(1000250.0));
  // Fractions finer than a millisecond are not rounded away: 1000.2505 s stays at 1000.2505 ×
  // 1000.
  EXPECT_EQ(DayMemory::liveRow({1000.2505, QStringLiteral("x"), {}, {}}, false, {}, 0).value(QStringLiteral("endEpochMs")),
            QJsonValue(1000.2505 * 1000.0));
}

TEST(LiveFeed, SelftestChecksPass) {
  std::vector<std::pair<bool, QString>> checks;
  // The selftest reports each check through the callback as a pass flag and a name; exactly three
  // are expected, all passing.
  DayMemory::liveFileSelftest([&](bool passed, const QString& name) { checks.emplace_back(passed, name); },
                              TestEnv::freshDir());
  ASSERT_EQ(checks.size(), 3u);
  for (const auto& [passed, name] : checks) EXPECT_TRUE(passed) << name.toStdString();
  EXPECT_EQ(checks[1].second, QStringLiteral("decoy: a day file that already has lines is never truncated"));
}

// Rows from ten through ten + 300, both ends included, are removed, retag rows too. Rows at -1 and
// 301 survive, as does the undecodable "garbage" line, and the file still ends with a newline.
TEST(LiveFeed, RewriteDropsTheSpansRowsRetagsIncluded) {
  ScopedZone zone("UTC");
  const QString dir = TestEnv::freshDir();
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
  for (double t : {ten - 1, ten, ten + 150, ten + 300, ten + 301}) {
    DayMemory::appendLive(dir, {t, QStringLiteral("at %1").arg(t - ten), std::nullopt, {}}, false, {}, t);
    // A retag row at the same moment as the ten + 150 line, which must go with it.
    if (t == ten + 150) DayMemory::appendLive(dir, {t, QStringLiteral("retagged"), {}, {}}, true, QStringLiteral("ME"), t);
  }
  // A line that is not a JSON row, to show the rewrite keeps what it cannot read.
  JsonLines::appendEncoded(DayMemory::liveFile(dir, QStringLiteral("2026-11-18")), {QByteArrayLiteral("garbage")});
  DayMemory::rewriteLive(dir, ten, ten + 300);
  const QByteArray feed = TestEnv::readFile(DayMemory::liveFile(dir, QStringLiteral("2026-11-18")));
  EXPECT_TRUE(feed.contains("at -1\"") && feed.contains("at 301\"") && feed.contains("garbage"));
  EXPECT_FALSE(feed.contains("at 0\"") || feed.contains("at 150\"") || feed.contains("retagged") ||
               feed.contains("at 300\""));
  EXPECT_TRUE(feed.endsWith('\n'));
}

TEST_F(DayRecordTest, TodaysFeedIsMadeOnceAfterMidnight) {
  clock.setNow(utcAt(2026, 11, 19, 0, 0, 20));
  // Twenty seconds after midnight the new day's file does not exist yet, so it is created, empty,
  // and the call returns true.
  EXPECT_TRUE(memory->ensureTodaysLiveFile());
  EXPECT_EQ(TestEnv::readFile(memory->liveFile(QStringLiteral("2026-11-19"))), QByteArray());
  EXPECT_TRUE(memory->ingest(QStringLiteral("first words"), clock.now(), std::nullopt, false));
  // Writes go through the IO queue, so the test flushes it before reading the file.
  memory->flushIO();
  // Once the day's file holds a line, the call returns false and leaves the file as it is.
  EXPECT_FALSE(memory->ensureTodaysLiveFile());
  EXPECT_TRUE(TestEnv::readFile(memory->liveFile(QStringLiteral("2026-11-19"))).contains("first words"));
}
