/*
 * Tests the name and time helpers: offsetStamp writes a moment as a stamp with its UTC offset,
 * splitOffset, split and splitAny parse the offset form and the older bare form, moment reads a
 * bare stamp in a zone, and writtenOffset infers the offset a bare name was written in from its
 * file's birth time. The New York fall-back night and Istanbul's year-round +3 serve as the worked
 * cases.
 */
#include "segments/SegmentZones.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <cmath>

namespace {
// Seconds since the epoch for a wall time read in UTC, as a double like the moments the helpers
// return.
double utcAt(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch());
}
const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
const QTimeZone istanbul(QByteArrayLiteral("Europe/Istanbul"));
}  // namespace

// The night the clocks go back in New York: 1 a.m. to 2 a.m. happens twice.
TEST(SegmentZones, RepeatedHourNamesAndMomentsTable) {
  // Without time zone data the zone is invalid and every expectation below would be meaningless.
  ASSERT_TRUE(newYork.isValid());
  struct Case {
    double t;
    const char* stem;
  } cases[] = {
      {utcAt(2026, 11, 1, 4, 59, 59), "2026-11-01_00-59-59-0400"},
      {utcAt(2026, 11, 1, 5, 0, 0), "2026-11-01_01-00-00-0400"},   // first pass, summer time
      {utcAt(2026, 11, 1, 5, 30, 0), "2026-11-01_01-30-00-0400"},
      {utcAt(2026, 11, 1, 5, 59, 59), "2026-11-01_01-59-59-0400"},
      {utcAt(2026, 11, 1, 6, 0, 0), "2026-11-01_01-00-00-0500"},   // second pass, standard time
      {utcAt(2026, 11, 1, 6, 30, 0), "2026-11-01_01-30-00-0500"},
      {utcAt(2026, 11, 1, 7, 0, 0), "2026-11-01_02-00-00-0500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    // Adding 0.9 seconds checks that the fraction is dropped rather than rounded up to the next
    // second.
    EXPECT_EQ(SegmentZones::offsetStamp(c.t + 0.9, newYork), QString::fromLatin1(c.stem));
    const auto parsed = SegmentZones::splitOffset(QString::fromLatin1(c.stem) + QStringLiteral(".aac"));
    ASSERT_TRUE(parsed);
    // Parsing returns the whole second, so stamping and parsing give back the same moment.
    EXPECT_EQ(parsed->t, c.t);
    EXPECT_EQ(parsed->stem, QString::fromLatin1(c.stem));
    EXPECT_EQ(parsed->suffix, QStringLiteral(".aac"));
  }
  const double summerOne = SegmentZones::splitOffset(QStringLiteral("2026-11-01_01-00-00-0400.aac"))->t;
  const double winterOne = SegmentZones::splitOffset(QStringLiteral("2026-11-01_01-00-00-0500.aac"))->t;
  const double summerHalf = SegmentZones::splitOffset(QStringLiteral("2026-11-01_01-30-00-0400.aac"))->t;
  // The two 01:00 readings are an hour apart in real time, and summer 01:30 lies half an hour
  // before winter 01:00.
  EXPECT_EQ(winterOne - summerOne, 3600);
  EXPECT_EQ(winterOne - summerHalf, 1800);
  // Without an offset the repeated reading is taken as its first pass.
  EXPECT_EQ(SegmentZones::moment(QStringLiteral("2026-11-01_01-30-00"), newYork), utcAt(2026, 11, 1, 5, 30, 0));
  // A reading the spring-forward skipped counts past the jump.
  EXPECT_EQ(SegmentZones::moment(QStringLiteral("2026-03-08_02-30-00"), newYork), utcAt(2026, 3, 8, 7, 30, 0));
}

TEST(SegmentZones, SameMomentInTwoZones) {
  const double t = utcAt(2026, 11, 1, 5, 0, 0);
  EXPECT_EQ(SegmentZones::offsetStamp(t, istanbul), QStringLiteral("2026-11-01_08-00-00+0300"));
  const auto bare = SegmentZones::splitOffset(QStringLiteral("2026-11-01_08-00-00+0300"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->t, t);
  // A name without a suffix still parses, with an empty suffix.
  EXPECT_TRUE(bare->suffix.isEmpty());
  EXPECT_EQ(SegmentZones::offsetStamp(t, SegmentZones::utc()), QStringLiteral("2026-11-01_05-00-00+0000"));
  EXPECT_EQ(SegmentZones::offsetStamp(utcAt(2026, 1, 5, 5, 0, 0), newYork), QStringLiteral("2026-01-05_00-00-00-0500"));
  // stamp, the form without an offset, truncates 0.999 of a second as well.
  EXPECT_EQ(SegmentZones::stamp(t + 0.999, SegmentZones::utc()), QStringLiteral("2026-11-01_05-00-00"));
}

TEST(SegmentZones, NameFormsTable) {
  struct Case {
    const char* name;
    // offsetForm says whether splitOffset accepts the name, olderForm whether split does.
    bool offsetForm;
    bool olderForm;
  } cases[] = {
      {"2026-11-01_01-00-00-0400.aac", true, false},
      {"2026-11-01_01-00-00-0400.aac.json", true, false},
      {"2026-11-01_01-00-00+1400.m4a", true, false},
      {"2026-11-01_01-00-00+1500.aac", false, false},  // no zone is 15 hours east
      {"2026-11-01_01-00-00+0160.aac", false, false},  // minutes field of 60
      {"2026-11-01_01-00-00-9900.aac", false, false},
      {"2026-11-01_01-00-00-04.aac", false, false},    // short offset field
      {"2026-11-01_01-00-00-0400x", false, false},
      {"2026-02-30_01-00-00-0400.aac", false, false},  // no such date
      {"2026-11-01_01-00-00.aac", false, true},
      {"2026-11-09_temp.aac", false, false},
      {"clip.aac", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(SegmentZones::splitOffset(name).has_value(), c.offsetForm);
    EXPECT_EQ(SegmentZones::split(name).has_value(), c.olderForm);
    // In each row splitAny accepts a name exactly when one of the two forms does.
    EXPECT_EQ(SegmentZones::splitAny(name).has_value(), c.offsetForm || c.olderForm);
  }
  const auto older = SegmentZones::split(QStringLiteral("2026-11-01_01-00-00.aac"));
  EXPECT_EQ(older->stamp, QStringLiteral("2026-11-01_01-00-00"));
  EXPECT_EQ(older->suffix, QStringLiteral(".aac"));
  const auto any = SegmentZones::splitAny(QStringLiteral("2026-11-01_01-00-00.aac"));
  // For an older-form name splitAny's stem is the bare stamp.
  EXPECT_EQ(any->stem, older->stamp);
  EXPECT_EQ(any->suffix, older->suffix);
  EXPECT_EQ(SegmentZones::splitAny(QStringLiteral("2026-11-01_01-00-00-0400.aac"))->stem,
            QStringLiteral("2026-11-01_01-00-00-0400"));
}

TEST(SegmentZones, WrittenOffsetFromBirthTime) {
  const double born = utcAt(2026, 11, 8, 18, 15, 0);
  // Born at 18:15 UTC, a name reading 21:15 is three hours ahead (+10800) and one reading 13:15
  // five hours behind (-18000).
  EXPECT_EQ(SegmentZones::writtenOffset(QStringLiteral("2026-11-08_21-15-00.aac"), born), 10800);   // Istanbul
  EXPECT_EQ(SegmentZones::writtenOffset(QStringLiteral("2026-11-08_13-15-00.aac"), born), -18000);  // Atlanta
  // Fifteen seconds between name and birth still yields -18000, while 37 minutes off yields
  // nothing, as does a name that already carries its offset.
  EXPECT_EQ(SegmentZones::writtenOffset(QStringLiteral("2026-11-08_13-15-00.aac"), born + 15), -18000);
  EXPECT_FALSE(SegmentZones::writtenOffset(QStringLiteral("2026-11-08_13-15-00.aac"), born + 37 * 60));
  EXPECT_FALSE(SegmentZones::writtenOffset(QStringLiteral("2026-11-08_13-15-00-0500.aac"), born));
  // Not-a-number, the infinities and a huge finite birth must all yield nothing rather than an
  // offset.
  for (const double odd : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300})  // found by the fuzz target
    EXPECT_FALSE(SegmentZones::writtenOffset(QStringLiteral("2026-11-08_13-15-00.aac"), odd)) << odd;
  EXPECT_FALSE(SegmentZones::writtenOffset(QStringLiteral("2026-11-10_13-15-00.aac"), born));  // 43 hours off
}
