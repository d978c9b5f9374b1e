// Expired days and their free stretches, the removal of a day's files, and
// whether a moment's audio is on disk yet.
#include "ToneFiles.h"
#include "core/DayNames.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
using Spans = std::vector<DayMemory::Span>;

// Each test uses New York time, a recording root, and a separate folder for the live feed.
class DayExpiry : public ::testing::Test {
 protected:
  // A Transcripts day file is enough for the day to count as recorded.
  void addDay(const QString& day) { TestEnv::writeFile(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"), "{}\n"); }
  void keep(double from, double to) {
    QFile index(root + QStringLiteral("/Meetings/index.jsonl"));
    QDir().mkpath(root + QStringLiteral("/Meetings"));
    ASSERT_TRUE(index.open(QIODevice::Append));
    // Kept meetings are indexed with from and to written as strings of whole seconds.
    index.write("{\"from\":\"" + QByteArray::number(from, 'f', 0) + "\",\"to\":\"" + QByteArray::number(to, 'f', 0) + "\"}\n");
  }
  double start(const char* day) const { return DayNames::parseDay(QString::fromLatin1(day)); }
  std::vector<DayMemory::ExpiredDay> expired(double cutoff) const {
    // A failed read shows up as a single day named none, so a failure cannot pass for an empty
    // list.
    return DayMemory::expiredDays(root, cutoff, live).value_or(std::vector<DayMemory::ExpiredDay>{{QStringLiteral("none"), {}}});
  }

  TestEnv::ScopedZone zone{"America/New_York"};
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
  QString live = TestEnv::freshDir(QStringLiteral("live"));
};
}  // namespace

TEST_F(DayExpiry, FreeSpansLeaveKeptMeetingsASecondEitherSide) {
  for (const char* day : {"2026-11-03", "2026-11-04", "2026-11-05", "2026-11-06"}) addDay(QString::fromLatin1(day));
  const double d4 = start("2026-11-04"), d5 = start("2026-11-05"), d6 = start("2026-11-06");
  keep(d4 + 10 * 3600, d4 + 11 * 3600);  // 10:00 to 11:00
  keep(d5 - 3600, d5 + 1800);            // the evening before to 00:30
  keep(d6 - 10, d6 + 86400 + 10);        // the whole day

  // Free stretches stop one second short of each kept meeting, and a meeting that crosses midnight
  // cuts into both days.
  const auto days = expired(start("2026-11-07"));
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(days[0].day, QStringLiteral("2026-11-03"));
  // Nothing is kept on the first day, so it is free from its start until 1 ms before the next day
  // begins.
  EXPECT_EQ(days[0].spans, (Spans{{start("2026-11-03"), d4 - 0.001}}));
  // Day four is split by the 10:00 meeting. It ends one second before the meeting that starts an
  // hour before day five: d5 - 3600 - 1.
  EXPECT_EQ(days[1].spans, (Spans{{d4, d4 + 10 * 3600 - 1}, {d4 + 11 * 3600 + 1, d5 - 3601}}));
  // Day five is free from one second after its 00:30 end until one second before the whole-day
  // meeting, which starts at d6 - 10.
  EXPECT_EQ(days[2].spans, (Spans{{d5 + 1801, d6 - 11}}));
  EXPECT_EQ(days[3].day, QStringLiteral("2026-11-06"));
  // The wholly kept day still expires, with no free stretch to clear.
  EXPECT_TRUE(days[3].spans.empty());
}

TEST_F(DayExpiry, ADayExpiresWhenItsEndReachesTheCutoffAndDaysAreMeasuredAsLong) {
  struct Case {
    const char* day;
    double hours;
  };
  // These are days of 23, 25 and 24 hours. Each expires exactly when the cutoff equals its true
  // end, and not a second earlier.
  for (const Case c : {Case{"2026-03-08", 23}, Case{"2026-11-01", 25}, Case{"2026-11-02", 24}}) {
    const QString root2 = TestEnv::freshDir(QStringLiteral("rec"));
    // A Daily note alone is enough for the day to be listed.
    TestEnv::writeFile(root2 + QStringLiteral("/Daily/") + QString::fromLatin1(c.day) + QStringLiteral(".md"), "x");
    const double end = start(c.day) + c.hours * 3600;
    const auto at = DayMemory::expiredDays(root2, end, live);
    ASSERT_TRUE(at && at->size() == 1) << c.day;
    EXPECT_EQ(at->front().spans, (Spans{{start(c.day), end - 0.001}})) << c.day;
    EXPECT_TRUE(DayMemory::expiredDays(root2, end - 1, live)->empty()) << c.day;
  }
}

TEST_F(DayExpiry, ALiveFeedOnlyDayIsListedAndRemovedAndAnUnreadableIndexExpiresNothing) {
  QDir().mkpath(live + QStringLiteral("/2026-11-19 000000 Always On"));
  QDir().mkpath(live + QStringLiteral("/2026-11-20 120000 Call"));
  const auto days = expired(start("2026-11-21"));
  // Of the two live-feed folders, only the first names an expired day here, and removeDay deletes
  // only that folder.
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].day, QStringLiteral("2026-11-19"));
  DayMemory::removeDay(root, QStringLiteral("2026-11-19"), live);
  EXPECT_EQ(QDir(live).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("2026-11-20 120000 Call")});

  // A folder in place of the meetings index cannot be read, so nothing expires at all.
  QDir().mkpath(root + QStringLiteral("/Meetings/index.jsonl"));  // a folder: it cannot be read
  EXPECT_FALSE(DayMemory::expiredDays(root, start("2026-11-21"), live));
}

TEST_F(DayExpiry, RemovingADayTakesOnlyItsDayNamedFiles) {
  // Only files named exactly as the day plus an extension, in Transcripts, Remember and Daily, are
  // removed. Longer names, a bare trailing dot, other days, meeting notes and root audio all stay.
  const QStringList gone{QStringLiteral("Transcripts/2026-11-08.jsonl"), QStringLiteral("Transcripts/2026-11-08.md"),
                         QStringLiteral("Transcripts/2026-11-08.graph.json"), QStringLiteral("Remember/2026-11-08.jsonl"),
                         QStringLiteral("Daily/2026-11-08.md")};
  const QStringList stay{QStringLiteral("Transcripts/2026-11-08-notes.md"), QStringLiteral("Transcripts/2026-11-08."),
                         QStringLiteral("Transcripts/2026-11-09.jsonl"), QStringLiteral("Transcripts/capture-health.jsonl"),
                         QStringLiteral("Meetings/2026-11-08 9am Call.md"), QStringLiteral("2026-11-08_09-00-00-0500.aac")};
  for (const QString& f : gone + stay) TestEnv::writeFile(root + QLatin1Char('/') + f, "x");
  DayMemory::removeDay(root, QStringLiteral("2026-11-08"), live);
  for (const QString& f : gone) EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + f)) << f.toStdString();
  for (const QString& f : stay) EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + f)) << f.toStdString();
}

TEST_F(DayExpiry, AudioIsWrittenOnceTheEncoderMovedOnOrTheNewestFileSettled) {
  const double s0 = start("2026-11-06") + 9 * 3600;
  const double t = s0 + 100;
  // An empty folder has no segment to wait for, so it counts as written.
  EXPECT_TRUE(DayMemory::audioWritten(root, t, t + 1)) << "an empty folder";

  const QString first = root + QLatin1Char('/') + DayMemory::segmentName(s0) + QStringLiteral(".aac");
  TestEnv::writeFile(first, "x");
  struct Case {
    double modified, now;
    bool written;
  };
  // The file counts as written once it was modified at least 5 s after t, or once it has gone 60 s
  // untouched: 60.5 s passes and 59.9 s does not.
  const Case cases[] = {{t + 4, t + 30, false},   // still being written
                        {t + 5, t + 30, true},    // written past t
                        {t + 2, t + 62.5, true},  // untouched for over a minute
                        {t + 2, t + 61.9, false}};
  for (const Case& c : cases) {
    ToneFiles::setModified(first, c.modified);
    EXPECT_EQ(DayMemory::audioWritten(root, t, c.now), c.written) << c.modified - t << " " << c.now - t;
  }
  ToneFiles::setModified(first, t + 1);
  // s0 - 1 comes before the first segment starts, so there is nothing to wait for.
  EXPECT_TRUE(DayMemory::audioWritten(root, s0 - 1, t + 2)) << "before the first segment";
  // A segment named at t + 50 starts after t, so the encoder has already moved past t.
  TestEnv::writeFile(root + QLatin1Char('/') + DayMemory::segmentName(t + 50) + QStringLiteral(".aac"), "x");
  EXPECT_TRUE(DayMemory::audioWritten(root, t, t + 2)) << "the encoder moved on";
}
