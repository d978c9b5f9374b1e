/*
 * Tests SplitWriter, which pipes two-channel float audio into an ffmpeg process that writes one
 * ADTS file in a split folder, named for the second the file starts in. The tests check the exact
 * command line, a lead of silence from the whole second to a mid-second start, and that each side
 * stays on its own channel. They also check that an existing file is never overwritten and that an
 * encoder which stops reading is given up after 5 s without blocking writes.
 */
#include "capture/SplitAudio.h"
#include "capture/SplitWriter.h"
#include "CaptureTestAudio.h"
#include "dayrecord/DayMemory.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>

using namespace CaptureTestAudio;

namespace {
// A whole second, so offsets such as +0.6 stay inside it.
constexpr double kSecond = 1'790'000'000;  // a whole second
// The 1024 priming samples an AAC encoder puts before the audio, about 21 ms at 48 kHz.
constexpr double kAacPriming = 1024.0 / 48000;

// Time in seconds of the first sample louder than 0.02, or -1 when there is none.
double firstSound(const std::vector<float>& s, int rate) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 0.02f) return static_cast<double>(i) / rate;
  return -1;
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

TEST(SplitWriter, RunsFfmpegWithExactlyTheseArguments) {
  EXPECT_EQ(SplitWriter::arguments(48000, "96k", "/r/Split/x.aac"),
            (QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "f32le", "-ar", "48000", "-ac", "2",
                         "-i", "pipe:0", "-c:a", "aac", "-b:a", "96k", "-flush_packets", "1", "-f", "adts",
                         "/r/Split/x.aac"}));
  // The fraction of the second is dropped, so +0.999 still names kSecond.
  EXPECT_EQ(SplitWriter::file("/r/Split", kSecond + 0.999), "/r/Split/" + DayMemory::segmentName(kSecond) + ".aac");
}

TEST(SplitWriter, AFileStartedMidSecondIsNamedForThatSecondAndKeepsEachSideOnItsChannel) {
  const QString dir = TestEnv::freshDir("split");
  auto w = SplitWriter::open(dir, 48000, kSecond + 0.6);
  ASSERT_TRUE(w);
  EXPECT_EQ(QFileInfo(w->path()).fileName(), DayMemory::segmentName(kSecond) + ".aac");
  // A second of the microphones alone (300 Hz), then a second of the call alone (1000 Hz).
  const std::vector<float> mic = tone(1, 0.3f, 300), call = tone(1, 0.3f, 1000), none;
  // Ten chunks of 4800 frames make 1 s of microphone with an empty call side; the next loop sends
  // 1 s of call with an empty microphone side.
  for (int i = 0; i < 10; ++i) w->write(std::vector<float>(mic.begin() + i * 4800, mic.begin() + (i + 1) * 4800), none, 4800);
  for (int i = 0; i < 10; ++i) w->write(none, std::vector<float>(call.begin() + i * 4800, call.begin() + (i + 1) * 4800), 4800);
  // A loaded machine may start the encoder slowly; a closed writer's encoder is interrupted 3 s on.
  ASSERT_TRUE(TestEnv::waitFor(
      [&] {
        const auto d = DayMemory::adtsDuration(w->path());
        return d && *d >= 2.5;
      },
      60000));
  w->close();
  ASSERT_TRUE(w->waitClosed(20));
  EXPECT_FALSE(w->alive());

  const auto length = DayMemory::adtsDuration(w->path());
  ASSERT_TRUE(length);
  // The file begins at the whole second, so a 0.6 s lead precedes the 2 s written, plus the
  // priming.
  EXPECT_NEAR(*length, 0.6 + 2.0 + kAacPriming, 0.03);  // the lead plus everything written
  const auto read = SplitAudio::load(w->path(), 0);
  ASSERT_TRUE(read);
  EXPECT_NEAR(firstSound(read->mic, 16000), 0.6 + kAacPriming, 0.01);
  // At 16 kHz, micAt is 1 s in and callAt is 2.1 s in, and n = 8000 is a half-second window;
  // leakage into the other channel must stay below 0.003.
  const std::size_t micAt = 16000, callAt = 16000 * 21 / 10, n = 8000;
  EXPECT_GT(amplitudeAt(read->mic, micAt, n, 300, 16000), 0.2);
  EXPECT_LT(amplitudeAt(read->sys, micAt, n, 300, 16000), 0.003);
  EXPECT_GT(amplitudeAt(read->sys, callAt, n, 1000, 16000), 0.2);
  EXPECT_LT(amplitudeAt(read->mic, callAt, n, 1000, 16000), 0.003);

  // An existing file is never written over.
  EXPECT_EQ(SplitWriter::open(dir, 48000, kSecond + 0.2), nullptr);
  // A rate of 0 is refused, and so is an ffmpeg path that does not exist; neither leaves a file
  // behind.
  EXPECT_EQ(SplitWriter::open(dir, 0, kSecond + 5), nullptr);
  EXPECT_EQ(SplitWriter::open(dir, 48000, kSecond + 5, "96k", QString("/nonexistent/ffmpeg")), nullptr);
  EXPECT_FALSE(QFileInfo::exists(SplitWriter::file(dir, kSecond + 5)));
}

TEST(SplitWriter, AnEncoderThatStopsReadingEndsTheFileAfterFiveSecondsWithoutEverHoldingTheCaller) {
  FakeLogSink log;
  AppLog::setSink(&log);
  const QString dir = TestEnv::freshDir("stuck");
  auto w = SplitWriter::open(dir, 48000, kSecond);
  ASSERT_TRUE(w);
  // Up to 400 chunks of 0.1 s (40 s) are sent, pausing every ten so the queue can fill the pipe.
  // No single write may take 0.5 s, and more than 50 chunks (5 s) must go in before the writer
  // dies.
  w->stopForTest();
  const std::vector<float> chunk(4800, 0.1f);
  double slowest = 0;
  int chunks = 0;
  for (; chunks < 400 && w->alive(); ++chunks) {
    const auto t = std::chrono::steady_clock::now();
    w->write(chunk, chunk, 4800);
    slowest = std::max(slowest, since(t));
    if (chunks % 10 == 0) TestEnv::waitFor([] { return false; }, 5);  // let the queue fill the pipe
  }
  EXPECT_FALSE(w->alive());
  EXPECT_GT(chunks, 50);  // more than 5 s of audio went in before it gave up
  EXPECT_LT(slowest, 0.5);
  // The give-up is logged exactly once.
  EXPECT_EQ(log.lines().filter("Quillon: the two-channel call audio fell more than 5 s behind; this file stops here, "
                               "the recording is unaffected")
                .size(),
            1);
  const auto t = std::chrono::steady_clock::now();
  // After the give-up, writes are dropped, and closing must end the stopped encoder within 10 s.
  w->write(chunk, chunk, 4800);  // dropped
  w->close();
  EXPECT_TRUE(w->waitClosed(15));
  EXPECT_LT(since(t), 10.0) << "the stopped encoder outlived its kill";
  AppLog::setSink(nullptr);
}
