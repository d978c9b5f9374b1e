/*
 * Checks the local day and clock text of DayNames, its day starts and day parsing under
 * TestEnv::ScopedZone, across DST changes and for times outside the readable range. Also pins
 * Fnv's 64-bit hashes and their hex and base36 forms to known values.
 */
#include "core/DayNames.h"
#include "core/Fnv.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <cmath>


TEST(DayNames, DayAndClockFollowTheZoneAcrossChangesAndDst) {
  // Each case pairs a zone and seconds since 1970 with the expected local day and clock text. The
  // clock drops ":00" and uses am/pm, so 00:00 is 12am and 12:00 is 12pm.
  struct Case {
    const char* zone;
    double t;
    const char* day;
    const char* clock;
  };
  // 2026-03-08 is the US spring-forward day; 2026-11-01 the fall-back day.
  const Case cases[] = {
      {"UTC", 1'773'000'000, "2026-03-08", "8pm"},               // 20:00:00 UTC
      {"America/New_York", 1'773'000'000, "2026-03-08", "4pm"},  // EDT, after the jump
      {"America/New_York", 1'772'953'140, "2026-03-08", "1:59am"},  // the last minute before the jump
      {"America/New_York", 1'772'953'200, "2026-03-08", "3am"},     // 2am never happens
      {"Europe/Berlin", 1'773'000'000, "2026-03-08", "9pm"},
      {"Asia/Kolkata", 1'773'000'000, "2026-03-09", "1:30am"},
      {"America/New_York", 1'793'509'200, "2026-11-01", "1am"},    // 05:00 UTC: first 1am (EDT)
      {"America/New_York", 1'793'512'800, "2026-11-01", "1am"},    // 06:00 UTC: repeated 1am (EST)
      {"America/New_York", 1'793'514'600, "2026-11-01", "1:30am"}, // 06:30 UTC
      {"Pacific/Auckland", 1'793'509'200, "2026-11-01", "6pm"},
      {"UTC", 1'767'225'599, "2025-12-31", "11:59pm"},
      {"UTC", 1'767'225'600, "2026-01-01", "12am"},
      {"UTC", 1'767'268'800, "2026-01-01", "12pm"},
      {"UTC", 1'767'269'700, "2026-01-01", "12:15pm"},
  };
  // Worked offsets from 20:00 UTC: New York on EDT is UTC-4, giving 4pm. Berlin on CET is UTC+1,
  // giving 9pm. Kolkata at UTC+5:30 gives 1:30am on the next day.
  for (const Case& c : cases) {
    TestEnv::ScopedZone zone(c.zone);
    EXPECT_EQ(DayNames::day(c.t), QString::fromLatin1(c.day)) << c.zone << " " << c.t;
    EXPECT_EQ(DayNames::clock(c.t), QString::fromLatin1(c.clock)) << c.zone << " " << c.t;
  }
}

TEST(DayNames, StartOfDayAndParseAgreeOnShortDays) {
  TestEnv::ScopedZone zone("America/New_York");
  const double start = DayNames::parseDay(QStringLiteral("2026-03-08"));
  EXPECT_EQ(DayNames::day(start), QStringLiteral("2026-03-08"));
  EXPECT_EQ(DayNames::day(start - 1), QStringLiteral("2026-03-07"));
  EXPECT_EQ(DayNames::startOfDay(start + 12 * 3600), start);
  // The start of the 9th minus the start of the 8th is the length of the 8th. That is one hour
  // short of 86400 s, because 2am jumped to 3am.
  EXPECT_EQ(DayNames::parseDay(QStringLiteral("2026-03-09")) - start, 23 * 3600);  // the spring-forward day
  // An unpadded month and day are not accepted: parseDay answers NaN.
  EXPECT_TRUE(std::isnan(DayNames::parseDay(QStringLiteral("2026-3-9"))));
}

// Times come from the record's own files, which a person or a broken writer
// may have damaged: only the years 1970 to 9999 are times.
TEST(DayNames, TimesOutsideTheYears1970To9999AreNotTimes) {
  TestEnv::ScopedZone zone("UTC");
  const double lastSecond = 253'402'300'799;  // 9999-12-31 23:59:59 UTC
  EXPECT_TRUE(DayNames::readable(0));
  // Half a second past the last second is still inside 9999, unlike lastSecond + 1 below.
  EXPECT_TRUE(DayNames::readable(lastSecond + 0.5));
  EXPECT_EQ(DayNames::day(lastSecond), QStringLiteral("9999-12-31"));
  EXPECT_EQ(DayNames::clock(0), QStringLiteral("12am"));
  // Each value is just below 1970, just past the last second, very large, infinite or NaN. For
  // every one of them, each function answers its empty value: empty text, a NaN start or a zero
  // offset.
  for (const double t : {-0.001, lastSecond + 1, 1.7935022222222222e19, 6.77680361916e16, 1e300, -1e300, HUGE_VAL,
                         -HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(DayNames::readable(t));
    EXPECT_EQ(DayNames::day(t), QString());
    EXPECT_EQ(DayNames::clock(t), QString());
    EXPECT_EQ(DayNames::stamp(t), QString());
    EXPECT_TRUE(std::isnan(DayNames::startOfDay(t)));
    EXPECT_EQ(DayNames::utcOffset(t), 0);
  }
}

TEST(Fnv, MatchesPublishedVectors) {
  EXPECT_EQ(Fnv::hash64(QString()), 0xcbf29ce484222325ULL);
  EXPECT_EQ(Fnv::hash64(QStringLiteral("hello")), 0xa430d84680aabd0bULL);
  EXPECT_EQ(Fnv::hex(QStringLiteral("abc")), QStringLiteral("e71fa2190541574b"));
  EXPECT_EQ(Fnv::base36(QString()), QStringLiteral("33niihzj4ux45"));
  EXPECT_EQ(Fnv::base36(QStringLiteral("abc")), QStringLiteral("3ij4032qvzk23"));
  // Non-ASCII text hashes its UTF-8 bytes.
  EXPECT_EQ(Fnv::hash64(QStringLiteral("\u00e9")), Fnv::hash64(QByteArray("\xc3\xa9")));
}
