// Silent segments measured by the real ffmpeg on generated silence and tone,
// and the reading of the volume detector's output.
#include "DayRecordFixture.h"
#include "ToneFiles.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// The UTC zone keeps the day names of segments and transcript files in step with utcAt times.
// Every test gets a fresh recording root and "now" at noon.
class SilentSegments : public ::testing::Test {
 protected:
  // Each segment is 60 s long and dated by ToneFiles at its start plus its encoded length. A
  // positive `modified` overrides that date, which lets a test set how long ago the file last
  // changed.
  QString segment(double start, bool silent, double modified = 0) {
    const QString path = ToneFiles::segment(root, start, 60, silent);
    if (modified > 0) ToneFiles::setModified(path, modified);
    return path;
  }
  // Writes a transcript line at t into the Transcripts file of t's own day, the file
  // silentSegments reads.
  void lineAt(double t) {
    DayMemory::append({t, QStringLiteral("words"), std::nullopt, std::nullopt},
                      root + QStringLiteral("/Transcripts/") + DayMemory::dayName(t) + QStringLiteral(".jsonl"));
  }
  QStringList sweep() { return DayMemory::silentSegments(root, {}, now); }

  ScopedZone zone{"UTC"};
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
  double now = utcAt(2026, 11, 18, 12, 0, 0);
};
}  // namespace

// The line at 11:00 shows the transcript has moved past all three segments. The silent segment
// named in `keep` is left out by its file name, so only `quiet` is listed.
TEST_F(SilentSegments, SilenceIsListedAndAToneIsRememberedLoud) {
  const QString quiet = segment(utcAt(2026, 11, 18, 10, 0, 0), true);
  const QString tone = segment(utcAt(2026, 11, 18, 10, 5, 0), false);
  const QString kept = segment(utcAt(2026, 11, 18, 10, 10, 0), true);
  lineAt(utcAt(2026, 11, 18, 11, 0, 0));

  const QSet<QString> keep{QFileInfo(kept).fileName()};
  EXPECT_EQ(DayMemory::silentSegments(root, keep, now), QStringList{quiet});
  EXPECT_TRUE(DayMemory::loudChecked(tone));
  EXPECT_FALSE(DayMemory::loudChecked(quiet));
  // Silence in its place now: a file found loud is not measured again.
  const timespec dated = ToneFiles::modified(tone);
  ASSERT_TRUE(QFile::remove(tone) && QFile::copy(quiet, tone));
  ToneFiles::setModified(tone, static_cast<double>(dated.tv_sec));
  EXPECT_EQ(DayMemory::silentSegments(root, keep, now), QStringList{quiet});
}

TEST_F(SilentSegments, OnlyOldSegmentsWellBehindTheTranscriptAndFarFromItsLinesAreMeasured) {
  const QString settled = segment(now - 3000, true, now - 601);
  segment(now - 2000, true, now - 600);  // may still be written
  const QString before = segment(utcAt(2026, 11, 18, 9, 0, 0), true);
  segment(utcAt(2026, 11, 18, 9, 10, 0), true);
  segment(utcAt(2026, 11, 18, 9, 20, 0), true);
  lineAt(utcAt(2026, 11, 18, 9, 0, 0) - 21);   // 21 s before: too far to keep it
  lineAt(utcAt(2026, 11, 18, 9, 10, 0) - 20);  // exactly 20 s before the start
  lineAt(utcAt(2026, 11, 18, 9, 21, 0) + 20);  // exactly 20 s after the end
  lineAt(now - 20);
  // Sorting makes the comparison independent of the order in which segments are listed.
  QStringList silent = sweep();
  silent.sort();
  EXPECT_EQ(silent, (QStringList{before, settled}));
}

TEST_F(SilentSegments, ASegmentAcrossMidnightIsCheckedAgainstBothDays) {
  const QString late = segment(utcAt(2026, 11, 17, 23, 59, 30), true);
  lineAt(utcAt(2026, 11, 18, 0, 0, 45));  // the next day, 15 s after its end
  lineAt(utcAt(2026, 11, 18, 11, 0, 0));
  EXPECT_TRUE(sweep().isEmpty());
  QFile::remove(root + QStringLiteral("/Transcripts/2026-11-18.jsonl"));
  lineAt(utcAt(2026, 11, 18, 0, 5, 0));
  EXPECT_EQ(sweep(), QStringList{late});
}

// With no line on either day the segment is not measured. A line later that evening on the same
// day lets it through.
TEST_F(SilentSegments, WithNoLineTodayYesterdaysLastLineDecides) {
  const QString evening = segment(utcAt(2026, 11, 17, 22, 0, 0), true);
  EXPECT_TRUE(sweep().isEmpty()) << "no line on either day: the transcript got nowhere";
  lineAt(utcAt(2026, 11, 17, 23, 0, 0));
  EXPECT_EQ(sweep(), QStringList{evening});
}

// The cases expect the following. "-inf dB" reads as -200. Any decoding error line, or a missing
// max_volume, gives no reading. The path contains "errors", and passing it lets the reader tell
// the file name apart from error text. Mean -50 with peak -25 is not quiet, while values just
// below both are.
TEST(Loudness, TheVolumeDetectorsOutput) {
  const QString path = QStringLiteral("/rec/errors/2026-11-18_10-00-00+0000.aac");
  struct Case {
    QString output;
    std::optional<double> mean, peak;
    bool quiet;
  };
  const Case cases[] = {
      {"Input #0, aac, from '" + path + "':\n[Parsed_volumedetect_0] mean_volume: -inf dB\n[Parsed_volumedetect_0] max_volume: -inf dB\n",
       -200, -200, true},
      {"mean_volume: -45.0 dB\nmax_volume: -30.0 dB\n", -45, -30, false},
      {"mean_volume: -50.0 dB\nmax_volume: -25.0 dB\n", -50, -25, false},
      {"mean_volume: -50.2 dB\nmax_volume: -25.1 dB\n", -50.2, -25.1, true},
      {"Error while decoding stream\nmean_volume: -50.0 dB\nmax_volume: -30.0 dB\n", {}, {}, false},
      {"frame corrupt\nmean_volume: -50.0 dB\nmax_volume: -30.0 dB\n", {}, {}, false},
      {"mean_volume: -50.0 dB\n", {}, {}, false},
  };
  for (const Case& c : cases) {
    const auto l = DayMemory::parseLoudness(c.output, path);
    ASSERT_EQ(l.has_value(), c.mean.has_value()) << c.output.toStdString();
    if (!l) continue;
    EXPECT_DOUBLE_EQ(l->mean, *c.mean);
    EXPECT_DOUBLE_EQ(l->peak, *c.peak);
    EXPECT_EQ(DayMemory::isQuiet(*l), c.quiet) << c.output.toStdString();
  }
}

// A folder name containing "errors" and "corrupt" does not stop a real tone from being measured
// loud. 4096 bytes that are not audio give no reading at all.
TEST(Loudness, AFileInAFolderNamedErrorsIsStillMeasured) {
  const QString dir = TestEnv::freshDir(QStringLiteral("errors-and-corrupt"));
  const QString tone = ToneFiles::segment(dir, utcAt(2026, 11, 18, 10, 0, 0), 60);
  const auto l = DayMemory::loudness(tone);
  ASSERT_TRUE(l);
  EXPECT_GT(l->peak, DayMemory::quietPeakDB);
  TestEnv::writeFile(dir + QStringLiteral("/junk.aac"), QByteArray(4096, 'A'));
  EXPECT_FALSE(DayMemory::loudness(dir + QStringLiteral("/junk.aac")));
}
