/*
 * Checks the audio helpers against the real ffmpeg and ffprobe. A 30 s ADTS tone is generated once
 * and shared by the tests. Its length from walking ADTS frame headers must equal ffprobe's packet
 * count, and truncated or foreign bytes must give no length at all. Segment end times, the
 * fallback to a file's modification time, the days a time span names, and the quiet-file wait are
 * checked alongside. Any test that needs the tone first asserts that the path is not empty,
 * because a failed generation returns an empty path.
 */
#include "DayRecordFixture.h"
#include "core/ChildProcess.h"
#include "core/Files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {
// A 30 s ADTS AAC file made by ffmpeg, once per test run.
QString thirtySecondAdts() {
  // The static lambda runs once per process, so every test reads the same generated file, and a
  // failed ffmpeg run leaves an empty path for each caller to assert against.
  static const QString path = [] {
    const QString p = TestEnv::freshDir(QStringLiteral("audio")) + QStringLiteral("/2026-11-18_10-00-00+0000.aac");
    // This is a 30 s 440 Hz sine sampled at 48 kHz and encoded to AAC at 64 kbit/s as a raw ADTS
    // stream. The -nostdin flag stops ffmpeg reading the terminal, and -y lets it overwrite.
    const int status = DayMemory::ffmpeg({QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
                                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=30"),
                                          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                                          QStringLiteral("64k"), QStringLiteral("-f"), QStringLiteral("adts"), p});
    return status == 0 ? p : QString();
  }();
  return path;
}

// Frames ffprobe counts, times 1024, over the rate: the exact length.
double countedByFfprobe(const QString& path) {
  // Asks ffprobe to count the packets of the first audio stream and print that count with the
  // sample rate as flat key=value lines; the 60 s limit bounds a child that hangs.
  ChildRequest r;
  r.program = QStringLiteral("ffprobe");
  r.args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
            QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=nb_read_packets,sample_rate"), QStringLiteral("-of"), QStringLiteral("flat"), path};
  r.timeLimit = 60;
  // A missing key leaves -1 in place, so the result cannot land near 30 s by accident.
  double packets = -1, rate = -1;
  for (const QString& line : QString::fromUtf8(ChildProcess::run(r).out).split(QLatin1Char('\n'))) {
    // Takes everything after the first '=' and strips the quotes that flat output puts around
    // values.
    const QString value = line.section(QLatin1Char('='), 1).remove(QLatin1Char('"'));
    if (line.contains(QStringLiteral(".nb_read_packets="))) packets = value.toDouble();
    if (line.contains(QStringLiteral(".sample_rate="))) rate = value.toDouble();
  }
  // Each AAC frame holds 1024 samples, so, for example, 1407 frames at 48000 Hz give 1407 * 1024 /
  // 48000 = 30.016 s.
  return packets * 1024.0 / rate;
}
}  // namespace

TEST(AudioTools, AdtsFrameWalkAgreesWithFfprobesFrameCount) {
  const QString path = thirtySecondAdts();
  ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not make the fixture";
  const auto walked = DayMemory::adtsDuration(path);
  ASSERT_TRUE(walked);
  // Exact equality means the header walk counts frames just as ffprobe does. The 0.05 s band below
  // allows about two frames beyond the nominal 30 s.
  EXPECT_EQ(*walked, countedByFfprobe(path));
  EXPECT_NEAR(*walked, 30.0, 0.05);
  // Both probes must return the same optional as the walk, matching in value and in presence.
  EXPECT_EQ(DayMemory::ffprobeDuration(path), walked);
  EXPECT_EQ(DayMemory::probeDuration(path), walked);
}

TEST(AudioTools, CutLastFrameCountsWholeFramesOnly) {
  const QString path = thirtySecondAdts();
  ASSERT_FALSE(path.isEmpty());
  const QByteArray whole = TestEnv::readFile(path);
  const double full = *DayMemory::adtsDuration(whole);
  // Cut the file inside its last frame: one frame fewer, never a fraction.
  const auto cut = DayMemory::adtsDuration(whole.left(whole.size() - 5));
  ASSERT_TRUE(cut);
  // Dropping 5 bytes breaks only the final frame, so exactly one frame of 1024 / 48000 = 0.0213 s
  // is lost.
  EXPECT_DOUBLE_EQ(*cut, full - 1024.0 / 48000.0);

  const QString growing = TestEnv::freshDir() + QStringLiteral("/2026-11-18_10-00-00+0000.aac");
  TestEnv::writeFile(growing, whole.left(whole.size() - 5));
  // With 1000 given as the start, the segment must end no earlier than the start plus the
  // whole-frame length of the truncated bytes.
  EXPECT_GE(DayMemory::segmentEnd(growing, 1000), 1000 + *cut);
  // It must also end no earlier than the file's last write, less one second for rounding to whole
  // seconds.
  EXPECT_GE(DayMemory::segmentEnd(growing, 1000), QFileInfo(growing).lastModified().toSecsSinceEpoch() - 1);
}

TEST(AudioTools, NoLengthFromWhatIsNotAdts) {
  // Six 0xff bytes are shorter than the seven-byte ADTS header.
  EXPECT_FALSE(DayMemory::adtsDuration(QByteArray(6, '\xff')));
  EXPECT_FALSE(DayMemory::adtsDuration(QByteArray(4096, 'A')));
  const QByteArray whole = TestEnv::readFile(thirtySecondAdts());
  EXPECT_FALSE(DayMemory::adtsDuration(whole.left(100)));  // the first frame is cut off
  // A broken header mid-stream means the file is not clean ADTS: no partial count.
  const auto* h = reinterpret_cast<const unsigned char*>(whole.constData());
  // Reads the 13-bit frame-length field of the first ADTS header, which spans the low 2 bits of
  // byte 3, all of byte 4 and the top 3 bits of byte 5. That length is also the offset where the
  // second header begins.
  const int firstFrame = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
  QByteArray spoiled = whole;
  // Zeroing the first byte of the second header breaks its sync word partway into the stream.
  spoiled[firstFrame] = 0;
  EXPECT_FALSE(DayMemory::adtsDuration(spoiled));

  // 4096 bytes of "A" named like a segment: neither reader knows it, so it ends at its last write.
  const QString fake = TestEnv::freshDir() + QStringLiteral("/2026-11-18_10-00-00+0000.aac");
  TestEnv::writeFile(fake, QByteArray(4096, 'A'));
  EXPECT_FALSE(DayMemory::probeDuration(fake));
  const double modified = static_cast<double>(QFileInfo(fake).lastModified().toMSecsSinceEpoch()) / 1000.0;
  // With no length from either probe, the end is the modification time in milliseconds divided
  // down to seconds, and the given start is ignored.
  EXPECT_EQ(DayMemory::segmentEnd(fake, 1000), modified);
  // A missing file ends at its start plus 3600 s: 1000 + 3600 = 4600.
  EXPECT_EQ(DayMemory::segmentEnd(TestEnv::freshDir() + QStringLiteral("/missing.aac"), 1000), 4600);
}

TEST(AudioTools, FfmpegStatus) {
  // A failed ffmpeg run must report a nonzero status.
  EXPECT_NE(DayMemory::ffmpeg({QStringLiteral("-nostdin"), QStringLiteral("-i"), QStringLiteral("/nonexistent.wav")}), 0);
}

TEST(AudioTools, DaysOfASpan) {
  ScopedZone zone("UTC");
  const double noon = utcAt(2026, 11, 18, 12, 0, 0);
  // 72 hours from noon ends at noon three days later, so four days are named.
  EXPECT_EQ(DayMemory::days(noon, noon + 72 * 3600),
            QStringList({QStringLiteral("2026-11-18"), QStringLiteral("2026-11-19"), QStringLiteral("2026-11-20"),
                         QStringLiteral("2026-11-21")}));
  EXPECT_EQ(DayMemory::days(noon, noon + 1800), QStringList({QStringLiteral("2026-11-18")}));
  // With a backwards span, days names a single day, the day of the earlier time.
  EXPECT_EQ(DayMemory::days(noon + 86400, noon), QStringList({QStringLiteral("2026-11-18")}));
  // 23:00 to 00:30 crosses midnight, so both days count as touched.
  EXPECT_EQ(DayMemory::touchedDays(utcAt(2026, 11, 18, 23, 0, 0), utcAt(2026, 11, 19, 0, 30, 0)),
            QStringList({QStringLiteral("2026-11-18"), QStringLiteral("2026-11-19")}));
  EXPECT_EQ(DayMemory::touchedDays(noon, noon + 2.5 * 86400),
            QStringList({QStringLiteral("2026-11-18"), QStringLiteral("2026-11-19"), QStringLiteral("2026-11-20"),
                         QStringLiteral("2026-11-21")}));
  // A small reversal still names the one day. Once the start is more than a day past the end, as
  // in the next line, nothing is touched.
  EXPECT_EQ(DayMemory::touchedDays(noon + 3600, noon), QStringList({QStringLiteral("2026-11-18")}));
  EXPECT_TRUE(DayMemory::touchedDays(noon + 86401, noon).isEmpty());
}

TEST(AudioTools, WaitForQuietFilesReturnsAfterOneLookWhenNothingGrows) {
  const QString dir = TestEnv::freshDir();
  TestEnv::writeFile(dir + QStringLiteral("/a.aac"), "abc");
  // The two files share a name in different folders, and the wait must treat them as separate
  // files.
  TestEnv::writeFile(dir + QStringLiteral("/Split/a.aac"), "abcdef");  // same name, another folder
  QElapsedTimer timer;
  timer.start();
  DayMemory::waitForQuietFiles(dir);
  // Nothing grows, so a single look suffices and the wait ends well under 900 ms.
  EXPECT_LT(timer.elapsed(), 900);
}
