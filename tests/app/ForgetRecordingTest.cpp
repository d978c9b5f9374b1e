// A forget of the last seconds while Always On records: the real recorder
// and the real day record behind the delegate, as the application runs them.
#include "app/DayMemoryRecord.h"
#include "app/Harness.h"
#include "app/RecorderCapture.h"
#include "capture/CaptureTestAudio.h"
#include "platform/audio/FakeAudioSystem.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <QFileInfo>
#include <cmath>

namespace {
double wallNow() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Loudness per second of the files decoded one after the other.
std::vector<double> levelsOf(const QString& dir, const QStringList& files) {
  std::vector<float> all;
  for (const QString& f : files) {
    const std::vector<float> s = CaptureTestAudio::decode(dir + QLatin1Char('/') + f);
    all.insert(all.end(), s.begin(), s.end());
  }
  return CaptureTestAudio::secondLevels(all);
}

::testing::AssertionResult all(const std::vector<double>& db, int from, int to, bool loud) {
  for (int s = std::max(from, 0); s < std::min(to, static_cast<int>(db.size())); ++s)
    if (loud ? db[s] <= -30 : db[s] >= -80)
      return ::testing::AssertionFailure() << "second " << s << " of " << db.size() << " reads " << db[s] << " dB";
  return ::testing::AssertionSuccess();
}
}  // namespace

TEST(ForgetRecording, TheLastTenSecondsGoSilentAndTheNextSessionIsUntouched) {
  FakeAudioSystem audio;
  audio.addSource(QStringLiteral("fake-mic"), CaptureTestAudio::tone(1, 0.3f), false, true);
  audio.addSource(QStringLiteral("fake-sink.monitor"), {}, true);
  MainScheduler timers;
  Recorder recorder(audio, timers);
  RecorderCapture capture(recorder, audio, nullptr);
  DayMemory memory;  // on the wall clock: the encoder names its files by it
  memory.setSupportDir(TestEnv::freshDir(QStringLiteral("support")));
  DayMemoryRecord record(memory);
  const QString dir = TestEnv::freshDir(QStringLiteral("recordings"));
  Harness h({}, nullptr, nullptr, &capture, &record);
  h.defaults.set(QStringLiteral("alwaysOn"), true);
  h.defaults.set(QStringLiteral("mic"), true);
  h.defaults.set(QStringLiteral("systemAudioEnabled"), false);
  h.defaults.set(QStringLiteral("outputDir"), dir);
  h.launch();

  h.ticks(1);  // Always On starts the recorder
  ASSERT_TRUE(recorder.isRecording());
  const double started = wallNow();
  ASSERT_TRUE(TestEnv::waitFor([&] { return wallNow() - started >= 30; }, 60000));

  // Early in a second, so that the new session's first file most likely
  // carries the same second as the end of the span.
  ASSERT_TRUE(TestEnv::waitFor([] { return std::fmod(wallNow(), 1.0) < 0.2; }, 2000));
  const QStringList before = CaptureTestAudio::segments(dir);
  const double now = wallNow();
  h.app->services().day->forget(now - 10, now);
  EXPECT_FALSE(recorder.isRecording());
  h.ticks(1);  // the tick starts a new session at once
  ASSERT_TRUE(recorder.isRecording());
  memory.flushIO();

  // The new session records on; then everything is stopped and read back.
  ASSERT_TRUE(TestEnv::waitFor([&] { return wallNow() - now >= 4; }, 10000));
  recorder.stop();
  ASSERT_TRUE(TestEnv::waitFor([&] { return audio.openStreams() == 0; }));
  QStringList fresh = CaptureTestAudio::segments(dir);
  for (const QString& f : before) fresh.removeAll(f);
  ASSERT_FALSE(fresh.isEmpty()) << "the new session wrote no file";
  ASSERT_TRUE(TestEnv::waitFor([&] { return !levelsOf(dir, fresh).empty(); }, 10000));

  const std::vector<double> old = levelsOf(dir, before);
  const int length = static_cast<int>(old.size());
  ASSERT_GE(length, 28);
  EXPECT_TRUE(all(old, 2, length - 11, true)) << "before the span";
  EXPECT_TRUE(all(old, length - 9, length - 1, false)) << "inside the span";
  const std::vector<double> next = levelsOf(dir, fresh);
  EXPECT_TRUE(all(next, 1, static_cast<int>(next.size()) - 1, true)) << "the new session lost sound";
  EXPECT_TRUE(DayMemory::pendingCuts(dir).empty());
}
