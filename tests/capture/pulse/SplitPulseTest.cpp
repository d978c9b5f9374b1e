// Two-channel call audio from a private PulseAudio server: a tone on the
// default output (the call) and another into the virtual microphone.
#include "capture/CaptureTestAudio.h"
#include "capture/Recorder.h"
#include "capture/SplitAudio.h"
#include "dayrecord/DayMemory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

using namespace CaptureTestAudio;

namespace {
// Starts paplay on the named PulseAudio sink and waits only for it to start. The caller keeps the
// returned process until it finishes, because destroying a running QProcess kills it.
std::unique_ptr<QProcess> play(const QString& sink, const QString& wav) {
  auto p = std::make_unique<QProcess>();
  p->start("paplay", {"--device=" + sink, wav});
  p->waitForStarted();
  return p;
}

// The strongest reading of a tone over half-second steps.
double strongest(const std::vector<float>& s, double hz, int rate) {
  // Slides a half-second window (rate / 2 samples) forward a quarter second at a time, so windows
  // overlap by half. At 48000 Hz that is 24000 samples every 12000. A signal shorter than one
  // window reads 0.
  double best = 0;
  for (std::size_t at = 0; at + rate / 2 <= s.size(); at += rate / 4)
    best = std::max(best, amplitudeAt(s, at, rate / 2, hz, rate));
  return best;
}
// A tone's reading where another tone is strongest.
double whereStrongest(const std::vector<float>& s, double hz, const std::vector<float>& by, double byHz, int rate) {
  // Finds the window where the byHz tone in by is strongest, then reports the hz tone in s at that
  // same window. The scan stops at the end of the shorter signal. Leakage is thus measured exactly
  // where the other channel is loudest.
  double best = 0, there = 0;
  for (std::size_t at = 0; at + rate / 2 <= s.size() && at + rate / 2 <= by.size(); at += rate / 4) {
    const double b = amplitudeAt(by, at, rate / 2, byHz, rate);
    if (b > best) {
      best = b;
      there = amplitudeAt(s, at, rate / 2, hz, rate);
    }
  }
  return there;
}
}  // namespace

TEST(SplitPulse, TheCallToneIsOnChannelTwoOnlyAndTheMicrophoneToneOnChannelOneOnly) {
  FakeLogSink log;
  AppLog::setSink(&log);
  PulseAudioSystem audio;
  ASSERT_TRUE(audio.available()) << "no private PulseAudio server";
  MainScheduler scheduler;
  const QString dir = TestEnv::freshDir("rec"), media = TestEnv::freshDir("media");
  const QString callTone = toneWav(media, 6, 1000, 0.4), micTone = toneWav(media, 6, 300, 0.4);
  QStringList splitFiles;
  {
    // The recorder lives in this block, so it is destroyed before the two-channel files are read
    // below.
    Recorder rec(audio, scheduler);
    rec.setMediaGateOn(true);  // a scene was applied: two-channel writing is armed
    ASSERT_TRUE(rec.start(true, dir, "128k", 1));
    // Playing before capture and the screen stream run would leave the tones out of what is
    // measured. The same holds before the log names the first two-channel file.
    ASSERT_TRUE(TestEnv::waitFor([&] { return rec.micCaptureRunning() && rec.screenStreamLive(); }, 20000));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !log.lines().filter("call audio on two channels -> ").isEmpty(); }, 20000));
    auto a = play("sys", callTone);
    auto b = play("micsink", micTone);
    a->waitForFinished(20000);
    b->waitForFinished(20000);
    // The pid is taken before stop. Signal 0 below only checks whether the process exists, and
    // kill fails once it is gone.
    const long long pid = rec.encoderPid();
    rec.stop();
    ASSERT_TRUE(TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 10000));
    // The tones may straddle a minute, and so a rotation: every file counts.
    for (const QString& line : log.lines().filter("call audio on two channels -> "))
      splitFiles << SplitAudio::dir(dir) + "/" + line.section("-> ", 1);
  }
  // The two-channel encoders finish after the recording's.
  ASSERT_TRUE(TestEnv::waitFor(
      [&] {
        // A file that is unreadable or not yet written counts 0 seconds. The wait ends once more
        // than 5 s of two-channel audio exist across all files.
        double total = 0;
        for (const QString& f : splitFiles) total += DayMemory::adtsDuration(f).value_or(0);
        return total > 5;
      },
      20000));
  // A predicate that never holds turns waitFor into a fixed one-second pause.
  TestEnv::waitFor([] { return false; }, 1000);
  SplitAudio::Channels split;
  for (const QString& f : splitFiles) {
    const auto part = SplitAudio::load(f, 0);
    ASSERT_TRUE(part) << f.toStdString();
    split.mic.insert(split.mic.end(), part->mic.begin(), part->mic.end());
    split.sys.insert(split.sys.end(), part->sys.begin(), part->sys.end());
  }
  const int r = SplitAudio::readRate;
  EXPECT_GT(strongest(split.mic, 300, r), 0.1) << "the microphone tone is missing from channel 1";
  EXPECT_GT(strongest(split.sys, 1000, r), 0.1) << "the call tone is missing from channel 2";
  // Leakage must stay under 0.005, a twentieth of the 0.1 that a present tone must exceed.
  EXPECT_LT(whereStrongest(split.sys, 300, split.mic, 300, r), 0.005) << "the microphone leaks into channel 2";
  EXPECT_LT(whereStrongest(split.mic, 1000, split.sys, 1000, r), 0.005) << "the call leaks into channel 1";

  std::vector<float> mixed;
  // Both tones must also reach the ordinary mixed segments, which are decoded at 48000 Hz rather
  // than readRate.
  for (const QString& f : segments(dir)) {
    const auto s = decode(dir + "/" + f);
    mixed.insert(mixed.end(), s.begin(), s.end());
  }
  EXPECT_GT(strongest(mixed, 300, 48000), 0.1) << "the microphone is missing from the recording";
  EXPECT_GT(strongest(mixed, 1000, 48000), 0.1) << "the call is missing from the recording";
  AppLog::setSink(nullptr);
}
