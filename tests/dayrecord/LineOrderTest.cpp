/*
 * Tests how recording file names become moments and how lists of such names are ordered, then the
 * word-order count and the echo check that decides whether a line repeats what another speaker
 * said moments before. segmentStart reads names that carry a UTC offset and an older form without
 * one, which it reads in the current zone; chronological keeps only the names segmentStart can
 * read and orders them by that moment. The echo table measures agreement as words shared in order,
 * the quantity inOrder computes.
 */
#include "DayRecordFixture.h"

TEST(LineOrder, SegmentStartReadsBothNameForms) {
  ScopedZone zone("UTC");
  // 01:00 at -0400 and 08:00 at +0300 are both 05:00 UTC, so the two name forms must give one
  // moment.
  const auto a = DayMemory::segmentStart(QStringLiteral("2026-11-01_01-00-00-0400.aac"));
  const auto b = DayMemory::segmentStart(QStringLiteral("2026-11-01_08-00-00+0300.aac"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*a, utcAt(2026, 11, 1, 5, 0, 0));
  // A leading folder path is ignored; only the file name is read.
  EXPECT_EQ(DayMemory::segmentStart(QStringLiteral("/rec/2026-11-01_08-00-00+0300.aac")), b);

  const QString older = QStringLiteral("2026-11-01_01-00-00.aac");
  // With the zone set to UTC, the offset-less name reads as 01:00 UTC.
  EXPECT_EQ(DayMemory::segmentStart(older), utcAt(2026, 11, 1, 1, 0, 0));
  {
    ScopedZone istanbul("Europe/Istanbul");  // the older form is read in the current zone
    // Istanbul is three hours ahead of UTC, so 01:00 local on 1 November is 22:00 UTC on 31
    // October.
    EXPECT_EQ(DayMemory::segmentStart(older), utcAt(2026, 10, 31, 22, 0, 0));
    // A name with an explicit offset gives the same moment whatever the current zone is.
    EXPECT_EQ(DayMemory::segmentStart(QStringLiteral("2026-11-01_01-00-00-0400.aac")), a);
  }
  // Rejected: an extra suffix after the time, names with no timestamp, a malformed time, and any
  // moment before 1970, whether or not it carries an offset.
  for (const char* none : {"2026-11-01_01-00-00-0400.forget.tmp", "Split", "clip.aac", "2026-11-09_temp.aac",
                           "1969-12-31_23-00-00+0000.aac", "0001-01-01_00-00-00+1400.aac", "1969-12-31_23-59-59.aac"})
    EXPECT_FALSE(DayMemory::segmentStart(QString::fromLatin1(none))) << none;
}

// b.aac has no readable moment and is dropped; an .m4a name is accepted alongside .aac.
TEST(LineOrder, ChronologicalOrdersByMomentThenName) {
  ScopedZone zone("UTC");
  EXPECT_EQ(DayMemory::chronological({QStringLiteral("b.aac"), QStringLiteral("2026-11-01_02-00-00+0000.aac"),
                                      QStringLiteral("2026-11-01_01-00-00+0000.m4a")}),
            QStringList({QStringLiteral("2026-11-01_01-00-00+0000.m4a"), QStringLiteral("2026-11-01_02-00-00+0000.aac")}));
  // Text order is not time order across a repeated hour; the moments are.
  EXPECT_EQ(DayMemory::chronological({QStringLiteral("2026-11-01_01-30-00-0400.aac"),
                                      QStringLiteral("2026-11-01_01-00-00-0500.aac"),
                                      QStringLiteral("2026-11-01_06-00-00+0000.aac"),
                                      QStringLiteral("2026-11-01_01-00-00-0400.aac")}),
            QStringList({QStringLiteral("2026-11-01_01-00-00-0400.aac"), QStringLiteral("2026-11-01_01-30-00-0400.aac"),
                         QStringLiteral("2026-11-01_01-00-00-0500.aac"), QStringLiteral("2026-11-01_06-00-00+0000.aac")}));
}

// inOrder is the length of the longest common subsequence of two word lists: "a b c d" against "a
// x c d" shares a, c, d, so 3; a reversed list shares one word; an empty list shares none.
TEST(LineOrder, InOrderIsTheLongestCommonSubsequence) {
  const auto w = [](const char* s) { return QString::fromLatin1(s).split(QLatin1Char(' '), Qt::SkipEmptyParts); };
  EXPECT_EQ(DayMemory::inOrder(w("a b c d"), w("a x c d")), 3);
  EXPECT_EQ(DayMemory::inOrder(w("a b c"), w("c b a")), 1);
  EXPECT_EQ(DayMemory::inOrder({}, w("a")), 0);
}

// The table fixes the echo rules: at least five words; a source line from 8 s before to 4 s after
// the moment; a named speaker other than the one being checked, so room lines never count;
// negation on both sides or on neither; and an in-order share of at least 0.85.
TEST(LineOrder, EchoTable) {
  const double at = 1780000000;
  const QString five = QStringLiteral("we should ship the build");
  const QString twenty = QStringLiteral(
      "w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20");
  // The first 17 of the 20 words match in order, so 17/20 = 0.85, which counts; with 16 matching,
  // 16/20 = 0.80, which does not.
  const QString seventeenOf20 = QStringLiteral(
      "w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 w16 w17 x18 x19 x20");
  const QString sixteenOf20 = QStringLiteral(
      "w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 w16 x17 x18 x19 x20");
  struct Case {
    const char* name;
    QString text;
    QString who;
    std::vector<DayLine> recent;
    bool echo;
  } cases[] = {
      {"five words from the other source", five, "You", {{at - 2, five, QStringLiteral("Other side"), {}}}, true},
      {"four words never echo", QStringLiteral("ship the build now"), "You",
       {{at - 1, QStringLiteral("ship the build now"), QStringLiteral("Other side"), {}}}, false},
      {"8 s before still counts", five, "You", {{at - 8, five, QStringLiteral("Other side"), {}}}, true},
      {"9 s before is too old", five, "You", {{at - 9, five, QStringLiteral("Other side"), {}}}, false},
      {"4 s after still counts", five, "You", {{at + 4, five, QStringLiteral("Other side"), {}}}, true},
      {"5 s after is too late", five, "You", {{at + 5, five, QStringLiteral("Other side"), {}}}, false},
      {"room lines are no source", five, "You", {{at - 1, five, std::nullopt, {}}}, false},
      {"the same source is no echo", five, "You", {{at - 1, five, QStringLiteral("You"), {}}}, false},
      {"a negation on one side only", QStringLiteral("we should not ship the build"), "You",
       {{at - 1, QStringLiteral("we should ship the build"), QStringLiteral("Other side"), {}}}, false},
      {"the same negation on both sides", QStringLiteral("we don't ship the build today"), "You",
       {{at - 1, QStringLiteral("we don't ship the build today"), QStringLiteral("Other side"), {}}}, true},
      {"17 of 20 in order (0.85)", twenty, "You", {{at - 1, seventeenOf20, QStringLiteral("Other side"), {}}}, true},
      {"16 of 20 in order (0.80)", twenty, "You", {{at - 1, sixteenOf20, QStringLiteral("Other side"), {}}}, false},
      {"the walk stops at the first line over 8 s old", five, "You",
       {{at - 20, five, QStringLiteral("Other side"), {}}, {at - 9, QStringLiteral("x"), QStringLiteral("Other side"), {}}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DayMemory::isEcho(c.text, c.who, at, c.recent), c.echo);
  }
  // Of two matching lines the newer one is the source.
  const std::vector<DayLine> both{{at - 3, five, QStringLiteral("Other side"), {}},
                                  {at - 1, five, QStringLiteral("Ann"), {}}};
  // echoed returns the matching line itself. Both lines match, and the one at at - 1 is newer than
  // the one at at - 3, so Ann is the source.
  EXPECT_EQ(DayMemory::echoed(five, QStringLiteral("You"), at, both)->who, QStringLiteral("Ann"));
}
