// Clips cut with the real ffmpeg from generated segments, and the adoption of
// clips kept under the older name form.
#include "ToneFiles.h"
#include "segments/SegmentZones.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// 2026-11-06 10:00 in New York.
const double t0 = static_cast<double>(QDateTime(QDate(2026, 11, 6), QTime(15, 0), QTimeZone::utc()).toSecsSinceEpoch());

// Each test gets its own recording root in New York time, and its clips go to that root's Saved
// folder.
class Clips : public ::testing::Test {
 protected:
  // A clip is named only from the start of its span, so clipping again from the same start writes
  // to the same file.
  QString clipAt(double from) const { return saved + QLatin1Char('/') + DayMemory::segmentName(from) + QStringLiteral(".aac"); }
  // Gives -1 when ffprobe finds no length, so a missing clip fails any near-check against a
  // positive length.
  double lengthOf(const QString& path) const { return DayMemory::ffprobeDuration(path).value_or(-1); }
  QStringList savedFiles() const { return QDir(saved).entryList(QDir::Files); }

  TestEnv::ScopedZone zone{"America/New_York"};
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
  QString saved = root + QStringLiteral("/Saved");
};
}  // namespace

TEST_F(Clips, AClipIsCutAgainWhenItsLengthDoesNotFitTheSpanEitherWay) {
  // Two adjacent 60 s segments cover t0 to t0 + 120, enough for the 70 s clip that starts at t0 +
  // 30.
  ToneFiles::segment(root, t0, 60);
  ToneFiles::segment(root, t0 + 60, 60);
  struct Step {
    double length;
    bool cutAgain;
  };
  // 70 then 25 (too long for 25 s), 25 then 70 (too short for 70 s), then 70 reused.
  const Step steps[] = {{70, true}, {25, true}, {70, true}, {70, false}};
  // Holds the previous clip's bytes so the last step can show that the file was left untouched.
  QByteArray previous;
  for (const Step& s : steps) {
    ASSERT_TRUE(DayMemory::clipAudio(root, t0 + 30, t0 + 30 + s.length, saved))
        << DayMemory::takeKeepFailure().value_or(QString()).toStdString();
    const QByteArray bytes = TestEnv::readFile(clipAt(t0 + 30));
    EXPECT_NEAR(lengthOf(clipAt(t0 + 30)), s.length, 0.1) << s.length;
    if (!s.cutAgain) EXPECT_EQ(bytes, previous) << "the fitting clip is reused as it is";
    previous = bytes;
  }
  // Only the clip itself may remain in Saved, with no temporary file left by recutting.
  EXPECT_EQ(savedFiles(), QStringList{QFileInfo(clipAt(t0 + 30)).fileName()}) << "no working file is left behind";
}

TEST_F(Clips, EmptySegmentsAndSlivers) {
  ToneFiles::segment(root, t0, 60);
  // A zero-byte file named as the segment at t0 + 60. Real audio therefore covers t0 to t0 + 60
  // and t0 + 90 to t0 + 150, leaving a 30 s hole.
  TestEnv::writeFile(root + QLatin1Char('/') + DayMemory::segmentName(t0 + 60) + QStringLiteral(".aac"), QByteArray());
  ToneFiles::segment(root, t0 + 90, 60);

  // The empty file is no segment: the clip holds the 30 s on either side of it.
  ASSERT_TRUE(DayMemory::clipAudio(root, t0 + 30, t0 + 120, saved));
  // Of the span t0 + 30 to t0 + 120, audio exists from t0 + 30 to t0 + 60 and from t0 + 90 to t0 +
  // 120, 30 s each, so the clip is 60 s.
  EXPECT_NEAR(lengthOf(clipAt(t0 + 30)), 60, 0.1);

  // Overlaps of 0.2 s or less, or none at all: true, and no clip.
  for (const auto& [from, to] : {std::pair{t0 + 59.9, t0 + 60.15}, std::pair{t0 + 400, t0 + 500}}) {
    EXPECT_TRUE(DayMemory::clipAudio(root, from, to, saved));
    EXPECT_FALSE(QFileInfo::exists(clipAt(from)));
  }
}

TEST_F(Clips, AnOlderNamedClipIsAdoptedWithItsTitleAndNotCutAgain) {
  ToneFiles::segment(root, t0, 60);
  // The older name is the bare local stamp in the system zone, without the offset that segmentName
  // adds.
  const QString older = SegmentZones::stamp(t0, QTimeZone::systemTimeZone()) + QStringLiteral(".aac");
  QDir().mkpath(saved);
  ASSERT_TRUE(QFile::copy(root + QLatin1Char('/') + DayMemory::segmentName(t0) + QStringLiteral(".aac"), saved + QLatin1Char('/') + older));
  // The title record sits under .organized, keyed by the clip's full file name.
  TestEnv::writeFile(root + QStringLiteral("/.organized/") + older + QStringLiteral(".json"), "{\"title\":\"Old\"}");
  const QByteArray bytes = TestEnv::readFile(saved + QLatin1Char('/') + older);

  // Clipping exactly the older clip's span must rename that clip and move its title to the current
  // name, without cutting anew.
  ASSERT_TRUE(DayMemory::clipAudio(root, t0, t0 + 60, saved));
  EXPECT_EQ(savedFiles(), QStringList{QFileInfo(clipAt(t0)).fileName()});
  EXPECT_EQ(TestEnv::readFile(clipAt(t0)), bytes) << "no second clip was cut";
  const QString current = QFileInfo(clipAt(t0)).fileName();
  EXPECT_EQ(TestEnv::readFile(root + QStringLiteral("/.organized/") + current + QStringLiteral(".json")), "{\"title\":\"Old\"}");
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.organized/") + older + QStringLiteral(".json")));
}

// A name without an offset in the repeated hour fits two instants an hour apart, so the older clip
// is adopted for neither of them.
TEST_F(Clips, AnOlderNameIsNeverAdoptedInTheRepeatedHourNorOverACurrentClip) {
  // 1:30am on 2026-11-01 happens twice in New York: once in EDT, once in EST.
  const double firstPass = static_cast<double>(QDateTime(QDate(2026, 11, 1), QTime(5, 30), QTimeZone::utc()).toSecsSinceEpoch());
  for (double t : {firstPass, firstPass + 3600}) {
    const QString older = SegmentZones::stamp(t, QTimeZone::systemTimeZone()) + QStringLiteral(".aac");
    ASSERT_EQ(older, QStringLiteral("2026-11-01_01-30-00.aac"));
    TestEnv::writeFile(saved + QLatin1Char('/') + older, "older");
    DayMemory::adoptOlderClip(saved, root, t, QStringLiteral("aac"));
    EXPECT_TRUE(QFileInfo::exists(saved + QLatin1Char('/') + older));
    EXPECT_FALSE(QFileInfo::exists(clipAt(t)));
  }

  // When a clip already exists under the current name, the older file is neither adopted over it
  // nor removed.
  const QString older = SegmentZones::stamp(t0, QTimeZone::systemTimeZone()) + QStringLiteral(".aac");
  TestEnv::writeFile(saved + QLatin1Char('/') + older, "older");
  TestEnv::writeFile(clipAt(t0), "current");
  DayMemory::adoptOlderClip(saved, root, t0, QStringLiteral("aac"));
  EXPECT_EQ(TestEnv::readFile(clipAt(t0)), "current");
  EXPECT_EQ(TestEnv::readFile(saved + QLatin1Char('/') + older), "older");
}

TEST(ClipLength, TheToleranceHoldsBothWays) {
  struct Case {
    double length, covered;
    bool fits;
  };
  // The rows pin the bounds. For 70 s covered, 63 to 77 fit, while 62.9 and 77.1 do not. The rows
  // for 10 s and 0.5 s show that short spans follow other margins.
  const Case cases[] = {{70.04, 70, true}, {77, 70, true},  {77.1, 70, false}, {63, 70, true},
                        {62.9, 70, false}, {25, 70, false}, {12, 10, true},    {7.9, 10, false},
                        {0.9, 0.5, false}, {1, 0.5, true}};
  for (const Case& c : cases)
    EXPECT_EQ(DayMemory::clipLengthFits(c.length, c.covered), c.fits) << c.length << " for " << c.covered;
}
