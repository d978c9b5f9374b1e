/*
 * Tests SplitAudio, which keeps two-channel call audio (microphone and system on separate
 * channels) in a split folder beside the recordings. Covered are the pure helpers (interleave,
 * nextBoundary, covered), folder housekeeping (reconcile, mirrorSaved), reading (files, adtsRate,
 * load) and clip, which copies a stretch into a saved folder. Files are named by
 * DayMemory::segmentName for their start second. The local helpers set modification times and
 * build real AAC tones through ffmpeg so that lengths can be probed.
 */
#include "capture/SplitAudio.h"
#include "core/Settings.h"
#include "dayrecord/DayMemory.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cmath>
#include <utime.h>

using SplitAudio::Span;

namespace {
// File name for a start time: the segment name plus ".aac".
QString name(double at) { return DayMemory::segmentName(at) + ".aac"; }

// Sets both access and modification time to mtime, truncated to whole seconds; these tests use the
// modification time to mark where a file's recording ends.
void write(const QString& path, double mtime, const QByteArray& bytes = "x") {
  TestEnv::writeFile(path, bytes);
  const utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
  ::utime(QFile::encodeName(path).constData(), &times);
}

// Writes a stereo 1 kHz sine at 48 kHz as AAC in ADTS, and returns true only when ffmpeg exits
// with 0.
bool toneFile(const QString& path, double seconds) {
  QDir().mkpath(QFileInfo(path).path());
  QStringList args{"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   QString("sine=f=1000:r=48000:d=%1").arg(seconds)};
  args << "-ac" << "2" << "-c:a" << "aac" << "-b:a" << "96k" << "-f" << "adts" << path;
  return DayMemory::ffmpeg(args) == 0;
}
}  // namespace

TEST(SplitAudio, TheSelfTestPassesEveryCheck) {
  QStringList lines;
  int failed = 0;
  // Each check reports through the callback; the failures are listed in the message, and at least
  // 15 checks must run.
  SplitAudio::selftest([&](bool ok, const QString& what) {
    lines << (ok ? "ok    " : "FAIL  ") + what;
    failed += ok ? 0 : 1;
  });
  EXPECT_EQ(failed, 0) << lines.join('\n').toStdString();
  EXPECT_GE(lines.size(), 15);
}

TEST(SplitAudio, InterleavePadsAndCutsEachSide) {
  // Exactly n frames are produced. The shorter side is padded with 0 and the longer is cut:
  // {1,2,3,4} and {5,6} with n = 4 give 1 5 2 6 3 0 4 0. n = 0 gives nothing, and two empty sides
  // with n = 2 give four zeros.
  EXPECT_EQ(SplitAudio::interleave({1, 2, 3, 4}, {5, 6}, 4), (std::vector<float>{1, 5, 2, 6, 3, 0, 4, 0}));
  EXPECT_EQ(SplitAudio::interleave({1, 2, 3}, {4, 5, 6}, 2), (std::vector<float>{1, 4, 2, 5}));
  EXPECT_TRUE(SplitAudio::interleave({1}, {2}, 0).empty());
  EXPECT_EQ(SplitAudio::interleave({}, {}, 2), (std::vector<float>{0, 0, 0, 0}));
}

TEST(SplitAudio, NextBoundaryIsStrictlyAfterAndNeverUnderAMinute) {
  struct Case {
    double t, every, next;
  } cases[] = {{1000, 900, 1800}, {1800, 900, 2700}, {1799.9, 900, 1800}, {130, 30, 180}, {0, 0, 60}};
  for (const Case& c : cases) EXPECT_EQ(SplitAudio::nextBoundary(c.t, c.every), c.next) << c.t << " " << c.every;
}

TEST(SplitAudio, CoveredNeedsTheRecordingThroughoutWithOnlyASmallJoinForgiven) {
  // The 0.8 s join between the two spans is forgiven, but a 60 s hole is not, and an empty stretch
  // (a == b) is never covered.
  const std::vector<Span> two{{100, 160}, {160.8, 220}};
  struct Case {
    const char* why;
    double a, b;
    std::vector<Span> spans;
    bool covered;
  } cases[] = {
      {"inside one segment", 110, 150, two, true},
      {"across the join of two", 140, 200, two, true},
      {"an unrelated later segment changes nothing", 140, 200, {{100, 160}, {160.8, 220}, {400, 460}}, true},
      {"a missing middle", 100, 220, {{100, 130}, {190, 220}}, false},
      {"a missing start", 90, 150, {{100, 160}}, false},
      {"a missing end", 110, 200, {{100, 160}}, false},
      {"no recording", 110, 150, {}, false},
      {"a short file beside a segment's edge", 158, 160.5, {{100, 159}}, false},
      {"a short file over a sliver of recording", 300, 302.5, {{301.5, 302}}, false},
      {"empty stretch", 150, 150, two, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitAudio::covered(c.a, c.b, c.spans, 3), c.covered) << c.why;
}

TEST(SplitAudio, ReconcileDeletesOnlyFilesWhoseRecordingIsGone) {
  const QString root = TestEnv::freshDir("reconcile");
  // Now is rounded down to a whole minute, and the recordings start two hours earlier.
  const double now = std::floor(QDateTime::currentSecsSinceEpoch() / 60.0) * 60.0;
  const double t = now - 7200;
  write(root + "/" + name(t), t + 900);  // the recording of [t, t + 900]
  write(root + "/" + name(t + 900), t + 1800);
  write(root + "/notes.txt", t + 900);
  const QString split = SplitAudio::dir(root);
  write(split + "/" + name(t + 100), t + 200);        // covered, old
  write(split + "/" + name(t + 850), t + 1000);       // across the join: covered
  write(split + "/" + name(t - 300), t - 100);        // its recording is gone
  write(split + "/" + name(now - 60), now - 60);      // recent: waits, though nothing covers it
  write(split + "/not-a-time.aac", t - 100);          // no time in its name: kept
  write(split + "/" + DayMemory::segmentName(t - 50) + ".tmp", t - 100);  // not ".aac": ignored
  // An empty file's date says nothing and its length is unknown; nothing covers [t + 5000, …].
  write(split + "/" + name(now - 1500), now - 1400);
  // Of the seven split files, only the two that are old enough and uncovered go: t - 300 predates
  // every recording, and the empty one at now - 1500 has no usable length. The recent file, the
  // name without a time and the .tmp stay, leaving 5.
  EXPECT_EQ(SplitAudio::reconcile(root, now), (QStringList{name(t - 300), name(now - 1500)}));
  EXPECT_EQ(QDir(split).entryList(QDir::Files).size(), 5);
  EXPECT_TRUE(SplitAudio::reconcile(TestEnv::freshDir("empty"), now).isEmpty());
}

TEST(SplitAudio, FilesListTheOverlappingTwoChannelFilesInTimeOrderAndLoadReadsBothChannels) {
  const QString root = TestEnv::freshDir("files");
  const double t = 1'790'000'000;
  ASSERT_TRUE(toneFile(SplitAudio::dir(root) + "/" + name(t + 10), 3));
  ASSERT_TRUE(toneFile(SplitAudio::dir(root) + "/" + name(t), 5));
  // An empty file has no length, so it is never listed.
  write(SplitAudio::dir(root) + "/" + name(t + 20), t, "");  // empty: no length
  // The range t + 2 to t + 11 overlaps both tone files, which come back sorted by start even
  // though they were written out of order. The range t + 6 to t + 9 falls between them.
  const auto files = SplitAudio::files(SplitAudio::dir(root), t + 2, t + 11);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].start, t);
  EXPECT_NEAR(files[0].end, t + 5, 0.05);
  EXPECT_EQ(files[1].start, t + 10);
  EXPECT_TRUE(SplitAudio::files(SplitAudio::dir(root), t + 6, t + 9).empty());

  // The rate comes from the ADTS header; a file without one, or a missing file, gives none.
  EXPECT_EQ(SplitAudio::adtsRate(files[0].path), 48000);
  write(root + "/bad.aac", t, "ID3 not adts");
  EXPECT_FALSE(SplitAudio::adtsRate(root + "/bad.aac"));
  EXPECT_FALSE(SplitAudio::adtsRate(root + "/missing.aac"));

  // Reading 1.0 to 3.0 s at 16000 samples per channel gives 2 × 16000 = 32000 samples on each
  // side.
  const auto part = SplitAudio::load(files[0].path, 1.0, 3.0);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->mic.size(), part->sys.size());
  EXPECT_EQ(part->mic.size(), 32000u);
  const auto all = SplitAudio::load(files[0].path, 0);
  ASSERT_TRUE(all);
  EXPECT_NEAR(static_cast<double>(all->sys.size()) / 16000, 5.0, 0.05);
  EXPECT_FALSE(SplitAudio::load(root + "/bad.aac", 0));
}

TEST(SplitAudio, AClipAcrossARotationIsOneContinuousCopyAndNoCallAudioKeepsNothing) {
  const QString root = TestEnv::freshDir("clip");
  const double t = 1'790'000'000;
  ASSERT_TRUE(toneFile(SplitAudio::dir(root) + "/" + name(t), 10));
  ASSERT_TRUE(toneFile(SplitAudio::dir(root) + "/" + name(t + 10), 10));
  // The clip spans the join of the two 10 s files. Its copy is named for t + 5.4, kept
  // owner-readable only, and no temporary file is left behind.
  ASSERT_TRUE(SplitAudio::clip(root, t + 5.4, t + 15));
  const QString copy = SplitAudio::savedDir(root) + "/" + name(t + 5.4);
  const auto d = DayMemory::probeDuration(copy);
  ASSERT_TRUE(d);
  EXPECT_NEAR(*d, 10.0, 0.15);  // from the whole second 5 to 15
  EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  EXPECT_TRUE(QDir(SplitAudio::savedDir(root)).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());

  // A range with no call audio, or a root with no split files, saves nothing.
  EXPECT_FALSE(SplitAudio::clip(root, t + 100, t + 200));
  EXPECT_FALSE(SplitAudio::clip(TestEnv::freshDir("none"), t, t + 10));
}

// Call audio that began 12.0 s into the kept stretch: the copy starts with
// that much silence, so the first sound keeps its moment.
TEST(SplitAudio, AClipWhoseCallAudioStartsLateLeadsWithThatMuchSilence) {
  const QString root = TestEnv::freshDir("late");
  const double t = 1'790'000'000;
  ASSERT_TRUE(toneFile(SplitAudio::dir(root) + "/" + name(t + 12), 5));
  ASSERT_TRUE(SplitAudio::clip(root, t + 0.4, t + 17));
  const auto copy = SplitAudio::load(SplitAudio::savedDir(root) + "/" + name(t + 0.4), 0);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->mic.size(), copy->sys.size());
  // Frames are 10 ms at readRate, and the onset is the first frame whose mean square exceeds
  // 0.001. The copy starts at the whole second t, so sound begins at 12.0 s and the copy lasts 17
  // s.
  const std::size_t frame = SplitAudio::readRate / 100;
  std::optional<double> onset;
  for (std::size_t i = 0; i + frame <= copy->sys.size() && !onset; i += frame) {
    double energy = 0;
    for (std::size_t k = i; k < i + frame; ++k) energy += double(copy->sys[k]) * copy->sys[k];
    if (energy / frame > 0.001) onset = double(i) / SplitAudio::readRate;
  }
  ASSERT_TRUE(onset);
  EXPECT_NEAR(*onset, 12.0, 0.06);
  EXPECT_NEAR(double(copy->sys.size()) / SplitAudio::readRate, 17.0, 0.1);
}

TEST(SplitAudio, MirrorSavedKeepsACopyExactlyWhileItsClipIsSaved) {
  const QString root = TestEnv::freshDir("mirror");
  const double t = 1'790'000'000;
  // A split copy stays as long as its clip exists in Saved, however old it is. The copy whose clip
  // has gone is removed, a .tmp is ignored, and a second run finds nothing more.
  write(root + "/Saved/" + name(t), t);
  write(SplitAudio::savedDir(root) + "/" + name(t), t - 86400);  // old, but its clip is there
  write(SplitAudio::savedDir(root) + "/" + name(t + 60), t);     // its clip left Saved
  write(SplitAudio::savedDir(root) + "/" + name(t + 120) + ".tmp", t);  // not ".aac": ignored
  EXPECT_EQ(SplitAudio::mirrorSaved(root), QStringList{name(t + 60)});
  EXPECT_TRUE(QFileInfo::exists(SplitAudio::savedDir(root) + "/" + name(t)));
  EXPECT_TRUE(QFileInfo::exists(SplitAudio::savedDir(root) + "/" + name(t + 120) + ".tmp"));
  EXPECT_TRUE(SplitAudio::mirrorSaved(root).isEmpty());
  EXPECT_TRUE(SplitAudio::mirrorSaved(TestEnv::freshDir("nothing")).isEmpty());
}

TEST(SplitAudio, TheSettingIsOnUnlessItHoldsFalse) {
  // Only a stored boolean false turns splitting off; the string "no" and a missing settings object
  // leave it on.
  UserDefaults d(TestEnv::freshDir("d") + "/s.json");
  EXPECT_TRUE(SplitAudio::on(&d));
  d.set("splitCallAudio", "no");
  EXPECT_TRUE(SplitAudio::on(&d));
  d.set("splitCallAudio", false);
  EXPECT_FALSE(SplitAudio::on(&d));
  EXPECT_TRUE(SplitAudio::on(nullptr));
}
