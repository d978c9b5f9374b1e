// The recorder's two-channel path: its own buffer handling (mixAndSplit)
// driven through the self-test hooks with injected times, and arming in a
// running session on a fake sound server.
#include "capture/MediaGate.h"
#include "capture/Recorder.h"
#include "capture/SplitAudio.h"
#include "CaptureTestAudio.h"
#include "core/Settings.h"
#include "dayrecord/DayMemory.h"
#include "platform/audio/FakeAudioSystem.h"
#include "platform/log/FakeLogSink.h"
#include "platform/sound/FakeSoundClassifier.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cmath>

using namespace CaptureTestAudio;

namespace {
constexpr double T = 1'790'000'040;  // a whole minute
constexpr int kRate = 48000;
constexpr double kAacPriming = 1024.0 / kRate;

QString nameAt(double t) { return DayMemory::segmentName(t) + ".aac"; }

double firstSound(const std::vector<float>& s, int rate) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 0.02f) return static_cast<double>(i) / rate;
  return -1;
}

struct SplitHooks : ::testing::Test {
  FakeLogSink log;
  FakeAudioSystem audio;
  MainScheduler scheduler;
  std::unique_ptr<Recorder> rec;
  QString dir = TestEnv::freshDir("split");

  void SetUp() override {
    AppLog::setSink(&log);
    rec = std::make_unique<Recorder>(audio, scheduler);
  }
  void TearDown() override {
    rec->splitSelfTestFinish(5);
    rec.reset();
    AppLog::setSink(nullptr);
  }
  // `seconds` of buffers of a quarter second from `from`: the microphones
  // and the call (stereo) each a tone or silence.
  std::vector<float> feed(double from, double seconds, double micHz, double callHz) {
    std::vector<float> mixed;
    const std::size_t n = kRate / 4;
    for (double t = from; t < from + seconds - 1e-9; t += 0.25) {
      const std::vector<float> mic = micHz > 0 ? tone(0.25, 0.3f, micHz) : std::vector<float>(n, 0.0f);
      const std::vector<float> call1 = callHz > 0 ? tone(0.25, 0.3f, callHz) : std::vector<float>(n, 0.0f);
      std::vector<float> call(2 * n);
      for (std::size_t i = 0; i < n; ++i) call[2 * i] = call[2 * i + 1] = call1[i];
      const std::vector<float> out = rec->splitSelfTestBuffer(mic, call, 2, kRate, dir, 60, t);
      mixed.insert(mixed.end(), out.begin(), out.end());
    }
    return mixed;
  }
  int count(const QString& text) const { return static_cast<int>(log.lines().filter(text).size()); }
  // Waits until the encoder has written nearly `seconds` of the file before
  // anything closes it: on a loaded machine it starts slowly, and a closed
  // writer's encoder is interrupted 3 s after the close. (ffmpeg writes
  // nothing before it has read more than a second.)
  void encoded(double at, double seconds) {
    const QString path = dir + "/" + nameAt(at);
    EXPECT_TRUE(TestEnv::waitFor(
        [&] {
          const auto d = DayMemory::adtsDuration(path);
          return d && *d >= seconds - 0.1;
        },
        60000))
        << path.toStdString();
  }
};
}  // namespace

TEST_F(SplitHooks, AFileStartedMidSecondIsNamedForThatSecondAndBeginsWithThatMuchSilence) {
  feed(T + 0.6, 1.0, 300, 0);
  encoded(T, 1.6);
  const QStringList paths = rec->splitSelfTestFinish(10);
  ASSERT_EQ(paths.size(), 1);
  EXPECT_EQ(QFileInfo(paths[0]).fileName(), nameAt(T));
  EXPECT_EQ(count("Quillon: call audio on two channels -> " + nameAt(T)), 1);
  const auto read = SplitAudio::load(paths[0], 0);
  ASSERT_TRUE(read);
  // int(0.6 × 48000) silent frames, then the microphones (after the encoder's priming).
  EXPECT_NEAR(firstSound(read->mic, 16000), 28800.0 / kRate + kAacPriming, 0.01);
  EXPECT_NEAR(*DayMemory::adtsDuration(paths[0]), 1.6 + kAacPriming, 0.03);
}

TEST_F(SplitHooks, EachSideStaysOnItsOwnChannelWhileTheRecordingGetsBoth) {
  const auto micOnly = feed(T, 1.0, 300, 0);
  const auto callOnly = feed(T + 1, 1.0, 0, 1000);
  const auto both = feed(T + 2, 1.0, 300, 1000);
  encoded(T, 3.0);
  // The recording's buffer carries the microphones on every channel.
  std::vector<float> left;
  for (std::size_t i = 0; i < both.size(); i += 2) left.push_back(both[i]);
  EXPECT_GT(amplitudeAt(left, 0, left.size() / 2, 300), 0.2);
  EXPECT_GT(amplitudeAt(left, 0, left.size() / 2, 1000), 0.2);
  std::vector<float> micLeft;
  for (std::size_t i = 0; i < micOnly.size(); i += 2) micLeft.push_back(micOnly[i]);
  EXPECT_GT(amplitudeAt(micLeft, 0, micLeft.size() / 2, 300), 0.2);

  const QStringList paths = rec->splitSelfTestFinish(10);
  ASSERT_EQ(paths.size(), 1);
  const auto read = SplitAudio::load(paths[0], 0);
  ASSERT_TRUE(read);
  auto at = [&](const std::vector<float>& s, double second, double hz) {
    return amplitudeAt(s, static_cast<std::size_t>((second + 0.25) * 16000), 8000, hz, 16000);
  };
  EXPECT_GT(at(read->mic, 0, 300), 0.2);
  EXPECT_LT(at(read->sys, 0, 300), 0.003);  // the call channel never carries the microphones
  EXPECT_GT(at(read->sys, 1, 1000), 0.2);
  EXPECT_LT(at(read->mic, 1, 1000), 0.003);
  EXPECT_GT(at(read->mic, 2, 300), 0.2);
  EXPECT_LT(at(read->mic, 2, 1000), 0.003);
  EXPECT_GT(at(read->sys, 2, 1000), 0.2);
  EXPECT_LT(at(read->sys, 2, 300), 0.003);
}

TEST_F(SplitHooks, BuffersAcrossARotationBoundaryMakeTwoFilesTheSecondNamedForTheBoundary) {
  feed(T + 58, 2.0, 300, 1000);  // the boundary is T + 60 with a 60 s interval
  encoded(T + 58, 2.0);
  feed(T + 60, 2.0, 300, 1000);
  encoded(T + 60, 2.0);
  const QStringList paths = rec->splitSelfTestFinish(10);
  ASSERT_EQ(paths.size(), 2);
  EXPECT_EQ(QFileInfo(paths[0]).fileName(), nameAt(T + 58));
  EXPECT_EQ(QFileInfo(paths[1]).fileName(), nameAt(T + 60));
  for (const QString& p : paths) EXPECT_NEAR(*DayMemory::adtsDuration(p), 2.0 + kAacPriming, 0.03) << p.toStdString();
}

TEST_F(SplitHooks, AKilledEncoderIsReplacedThirtySecondsLater) {
  feed(T, 1.5, 300, 1000);
  encoded(T, 1.5);
  rec->splitSelfTestKillWriter();
  feed(T + 1.5, 1.0, 300, 1000);
  EXPECT_EQ(count("Quillon: the two-channel call audio's encoder stopped; a new file opens in 30 s, the recording is "
                  "unaffected"),
            1);
  feed(T + 31.25, 0.25, 300, 1000);  // 29.75 s after the stop was seen
  EXPECT_EQ(count("call audio on two channels -> "), 1);
  feed(T + 31.5, 1.5, 300, 1000);
  EXPECT_EQ(count("call audio on two channels -> " + nameAt(T + 31)), 1);
  encoded(T + 31, 2.0);
  EXPECT_EQ(rec->splitSelfTestFinish(10), (QStringList{dir + "/" + nameAt(T), dir + "/" + nameAt(T + 31)}));
}

TEST_F(SplitHooks, WithoutFfmpegNothingIsWrittenAndAnotherTryComesEveryThirtySeconds) {
  rec->splitProgram = dir + "/no-ffmpeg-here";
  feed(T, 1.0, 300, 1000);
  rec->splitProgram.reset();  // ffmpeg installed meanwhile
  feed(T + 10, 1.0, 300, 1000);
  EXPECT_EQ(count("call audio on two channels -> "), 0);  // not before the 30 s are up
  feed(T + 30, 1.5, 300, 1000);
  encoded(T + 30, 1.5);
  EXPECT_EQ(rec->splitSelfTestFinish(10), QStringList{dir + "/" + nameAt(T + 30)});
  EXPECT_EQ(QDir(dir).entryList({"*.aac"}), QStringList{nameAt(T + 30)});
}

TEST_F(SplitHooks, AFileOfTheSameSecondIsNeverReusedAndTheNextSecondOpensANewOne) {
  TestEnv::writeFile(dir + "/" + nameAt(T), "already here");
  feed(T + 0.5, 2.0, 300, 1000);
  encoded(T + 1, 1.5);
  EXPECT_EQ(TestEnv::readFile(dir + "/" + nameAt(T)), "already here");
  const QStringList paths = rec->splitSelfTestFinish(10);
  EXPECT_EQ(paths, QStringList{dir + "/" + nameAt(T + 1)});
}

// A running session on a fake sound server: the writer arms once an audio
// scene was applied, follows the setting, and closes with the recording.
TEST(RecorderSplit, ArmsAfterTheFirstSceneFollowsTheSettingAndClosesWithTheRecording) {
  // The files rotate on whole minutes; the test counts the files it asked for, so it
  // starts early in a minute and has half a minute before the next rotation.
  TestEnv::waitFor([] { return QDateTime::currentDateTime().time().second() < 30; }, 35000);
  FakeLogSink log;
  AppLog::setSink(&log);
  FakeAudioSystem audio;
  audio.addSource("fake-mic", tone(60, 0.3f, 300));
  audio.addSource("fake-sink.monitor", {}, true);
  MainScheduler scheduler;
  UserDefaults defaults(TestEnv::freshDir("defaults") + "/d.json");
  const QString dir = TestEnv::freshDir("rec");
  const QString split = SplitAudio::dir(dir);
  auto opened = [&] { return log.lines().filter("Quillon: call audio on two channels -> ").size(); };
  {
    Recorder rec(audio, scheduler, &defaults);
    ASSERT_TRUE(rec.start(true, dir, "64k", 1));
    TestEnv::waitFor([] { return false; }, 1500);
    EXPECT_EQ(opened(), 0) << "written before any scene was applied";

    rec.setMediaGateOn(true);
    ASSERT_TRUE(TestEnv::waitFor([&] { return opened() == 1; }, 10000));
    const QString first = split + "/" + log.lines().filter("two channels -> ").last().section("-> ", 1);
    ASSERT_TRUE(TestEnv::waitFor([&] { return QFileInfo(first).size() > 0; }, 10000)) << "the file does not grow";

    defaults.set("splitCallAudio", false);
    rec.applySystemGate();
    TestEnv::waitFor([] { return false; }, 1500);
    EXPECT_EQ(opened(), 1);
    defaults.set("splitCallAudio", true);
    rec.applySystemGate();
    ASSERT_TRUE(TestEnv::waitFor([&] { return opened() == 2; }, 10000));
    TestEnv::waitFor([] { return false; }, 2000);

    rec.stop();
    TestEnv::waitFor([] { return false; }, 1500);
    EXPECT_EQ(opened(), 2);
  }
  // The last encoder finishes its file after the recording stopped.
  QStringList files;
  TestEnv::waitFor([&] { return (files = QDir(split).entryList({"*.aac"})).size() == 2; }, 10000);
  ASSERT_EQ(files.size(), 2) << files.join(" ").toStdString();
  for (const QString& f : files) {
    const auto read = SplitAudio::load(split + "/" + f, 0);
    ASSERT_TRUE(read) << f.toStdString();
    double loudest = 0;
    for (std::size_t at = 0; at + 4000 <= read->mic.size(); at += 4000)
      loudest = std::max(loudest, amplitudeAt(read->mic, at, 4000, 300, 16000));
    EXPECT_GT(loudest, 0.1) << f.toStdString();
  }
  AppLog::setSink(nullptr);
}

// The microphone's buffers reach the media gate from the delivery itself,
// and a music window comes back on the main thread to the day record.
TEST(RecorderMediaGate, MusicWindowsFromTheMicrophoneHoldLinesOutOfRemember) {
  FakeLogSink log;
  AppLog::setSink(&log);
  FakeAudioSystem audio;
  audio.addSource("fake-mic", tone(1, 0.3f, 300), false, true);
  audio.addSource("fake-sink.monitor", {}, true);
  MainScheduler scheduler;
  FakeSoundClassifier fake;
  fake.script = {{{"music", 0.8}, {"speech", 0.1}}, {{"music", 0.9}, {"speech", 0.2}}};
  DayMemory day;
  std::vector<double> windows;
  {
    Recorder rec(audio, scheduler);
    rec.classifier = &fake;
    rec.onMedia = [&](double at) {
      EXPECT_TRUE(Dispatch::isMainThread());
      windows.push_back(at);
      MediaGate::noteMusic(day, at);
    };
    ASSERT_TRUE(rec.start(true, TestEnv::freshDir("rec"), "64k", 1));
    TestEnv::waitFor([] { return false; }, 1000);
    EXPECT_EQ(fake.streamsMade, 0) << "the gate waits for the first scene";
    rec.setMediaGateOn(true);
    ASSERT_TRUE(TestEnv::waitFor([&] { return windows.size() == 2; }, 20000));
    rec.stop();
  }
  EXPECT_EQ(fake.streamsMade, 1);
  EXPECT_GT(windows[1], windows[0]);
  EXPECT_EQ(day.mediaUntil, windows[1] + 4);
  EXPECT_EQ(log.lines().filter("Quillon: media gate: music on the microphone; those lines stay out of Remember").size(), 1);
  AppLog::setSink(nullptr);
}
