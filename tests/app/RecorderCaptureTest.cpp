#include "app/RecorderCapture.h"
#include "app/StatusLine.h"
#include "platform/audio/FakeAudioSystem.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <cmath>

// The shell's view of the real recorder (real encoder) on a fake sound server.
TEST(RecorderCapture, ReportsWhenTheRecordingStartedAndItsLevel) {
  FakeLogSink log;
  AppLog::setSink(&log);
  FakeAudioSystem audio;
  std::vector<float> tone(48000 * 30);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0));
  audio.addSource("fake-mic");
  audio.addSource("fake-sink.monitor", tone, true);  // the level follows what the computer plays
  MainScheduler scheduler;
  {
    Recorder recorder(audio, scheduler);
    RecorderCapture capture(recorder, audio, nullptr);
    EXPECT_FALSE(capture.startedAt().has_value());
    const double before = SystemClock::shared().now();
    ASSERT_TRUE(capture.start(true, TestEnv::freshDir(QStringLiteral("rec")), QStringLiteral("64k"), 1));
    const double after = SystemClock::shared().now();
    const std::optional<double> startedAt = capture.startedAt();
    ASSERT_TRUE(startedAt.has_value());
    EXPECT_GE(*startedAt, before);
    EXPECT_LE(*startedAt, after);
    // What the tray shows an hour and a minute on, from the time the recorder gives.
    EXPECT_EQ(statusTooltip(true, startedAt, *startedAt + 61 * 60, MicVerdict{true, {}, {}}, false, false),
              QStringLiteral("Quillon: listening for 1 h 1 min"));
    EXPECT_TRUE(TestEnv::waitFor([&] { return capture.level() > 0.05f; }, 10000)) << "the level never rose";
    capture.stop();
    EXPECT_FALSE(capture.startedAt().has_value());
  }
  EXPECT_TRUE(TestEnv::waitFor([&] { return audio.openStreams() == 0; }));
  AppLog::setSink(nullptr);
}
