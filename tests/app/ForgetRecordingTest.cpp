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

std::vector<double> levelsOf(const QString& path) { return CaptureTestAudio::secondLevels(CaptureTestAudio::decode(path)); }

// Seconds are placed by the file's name, as the cut places them. Before the
// span (from the first loud second: the microphone may start late on a busy
// machine) every second is loud; inside it, less a second at each edge,
// every second is silent.
struct Reading {
  int loud = 0, quiet = 0;
  QStringList faults;
};

Reading read(const QString& dir, const QStringList& files, double from, double to) {
  Reading r;
  bool heard = false;
  for (const QString& f : files) {
    const double start = *DayMemory::segmentStart(f);
    const std::vector<double> db = levelsOf(dir + QLatin1Char('/') + f);
    for (size_t k = 0; k < db.size(); ++k) {
      const double a = start + static_cast<double>(k), b = a + 1;
      heard = heard || db[k] > -30;
      if (a >= from + 1 && b <= to - 1) {
        ++r.quiet;
        if (db[k] >= -80) r.faults << QStringLiteral("%1 s %2: %3 dB inside the span").arg(f).arg(k).arg(db[k]);
      } else if (heard && b <= from - 1 && k + 1 < db.size()) {  // the stop may cut the last second short
        ++r.loud;
        if (db[k] <= -30) r.faults << QStringLiteral("%1 s %2: %3 dB before the span").arg(f).arg(k).arg(db[k]);
      }
    }
  }
  return r;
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
  ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.micCaptureRunning(); }, 20000));
  const double heard = wallNow();
  ASSERT_TRUE(TestEnv::waitFor([&] { return wallNow() - heard >= 4; }, 10000));
  recorder.stop();
  ASSERT_TRUE(TestEnv::waitFor([&] { return audio.openStreams() == 0; }));
  QStringList fresh = CaptureTestAudio::segments(dir);
  for (const QString& f : before) fresh.removeAll(f);
  ASSERT_FALSE(fresh.isEmpty()) << "the new session wrote no file";
  ASSERT_TRUE(TestEnv::waitFor([&] { return !levelsOf(dir + QLatin1Char('/') + fresh.last()).empty(); }, 10000));

  const Reading old = read(dir, before, now - 10, now);
  EXPECT_TRUE(old.faults.isEmpty()) << old.faults.join(QStringLiteral("\n")).toStdString();
  EXPECT_GE(old.quiet, 7);
  EXPECT_GE(old.loud, 10);
  // The new session: all sound from the moment its microphone was heard.
  const Reading next = read(dir, fresh, now + 3600, now + 7200);
  EXPECT_TRUE(next.faults.isEmpty()) << next.faults.join(QStringLiteral("\n")).toStdString();
  EXPECT_GE(next.loud, 1);
  EXPECT_TRUE(DayMemory::pendingCuts(dir).empty());
}
