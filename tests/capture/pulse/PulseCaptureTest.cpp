/*
 * Runs the Recorder against a private PulseAudio server, with tones and speech played through
 * paplay into the output sink "sys" and the microphone sink "micsink". The recording is then
 * stopped and decoded to samples counted at 48000 per second. Checks use per-second levels, tone
 * amplitudes in windows, and SessionTimer::holds, which compares the decoded length with the
 * session's time. The fixture sets the log sink before the Recorder exists and resets the Recorder
 * before clearing the sink. The cases cover mixing, changing delivery fragments, device loss,
 * output stalls, server restarts and stops, a late server, and SIGKILL.
 */
#include "capture/AudioScene.h"
#include "capture/Recorder.h"
#include "capture/CaptureTestAudio.h"
#include "StopAndDecode.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/log/FakeLogSink.h"
#include "support/PulseTools.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

using namespace CaptureTestAudio;

namespace {
using PulseTools::pactl;

// Plays a file on a sink without blocking the event loop.
std::unique_ptr<QProcess> play(const QString& sink, const QString& wav) {
  // The player is only started here, so the event loop keeps running while audio plays. The caller
  // waits on the returned process.
  auto p = std::make_unique<QProcess>();
  p->start("paplay", {"--device=" + sink, wav});
  p->waitForStarted();
  return p;
}

void spin(int ms) { TestEnv::waitFor([] { return false; }, ms); }

struct PulseCapture : ::testing::Test {
  FakeLogSink log;
  PulseAudioSystem audio;
  MainScheduler scheduler;
  std::unique_ptr<Recorder> rec;
  QString dir = TestEnv::freshDir("rec");
  QString media = TestEnv::freshDir("media");

  void SetUp() override {
    AppLog::setSink(&log);
    // Without a reachable server every test in the fixture stops at set-up.
    ASSERT_TRUE(audio.available()) << "no private PulseAudio server";
    rec = std::make_unique<Recorder>(audio, scheduler);
  }
  void TearDown() override {
    rec.reset();
    // The Recorder is destroyed before the pause, so its stopping work can finish and log while
    // the sink is still set.
    spin(300);
    AppLog::setSink(nullptr);
  }
  std::vector<float> stopAndDecode(SessionTimer* session = nullptr) {
    return CaptureTestAudio::stopAndDecode(*rec, dir, session);
  }
};
}  // namespace

TEST_F(PulseCapture, CallAudioAndMicrophoneAreMixedIntoTheSegment) {
  const QString sysTone = toneWav(media, 3, 1000, 0.4);
  const QString micTone = toneWav(media, 2, 300, 0.4);
  ASSERT_TRUE(rec->start(true, dir, "128k", 1));
  ASSERT_TRUE(rec->screenStreamLive());
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }));
  spin(500);
  // An estimate of the recording time at which the output tone begins, after the 500 ms pause; it
  // ignores start-up delay.
  const double t0 = 0.5;
  auto a = play("sys", sysTone);   // the far side: 0.5 to 3.5 s
  spin(1000);
  auto b = play("micsink", micTone);  // the owner: 1.5 to 3.5 s, over the far side
  a->waitForFinished(8000);
  b->waitForFinished(8000);
  spin(500);
  const std::vector<float> all = stopAndDecode();
  ASSERT_GT(all.size(), 48000u * 3);
  const auto levels = secondLevels(all);
  EXPECT_GT(loudest(levels), -30.0);

  // In the second where both play, both tones are there at about their level.
  const std::size_t from = static_cast<std::size_t>((t0 + 1.8) * 48000);
  double sysBest = 0, micBest = 0;
  for (std::size_t off = 0; off < 48000; off += 4800) {
    sysBest = std::max(sysBest, amplitudeAt(all, from + off, 9600, 1000));
    micBest = std::max(micBest, amplitudeAt(all, from + off, 9600, 300));
  }
  // 0.2 is half the level the tones were written with, which leaves room for mixing loss.
  EXPECT_GT(sysBest, 0.2) << "call audio missing from the mix";
  EXPECT_GT(micBest, 0.2) << "microphone missing from the mix";
}

// Long deliveries while no meter shows, short ones while one does: the
// streams change their fragments in place, and neither side loses a second.
TEST_F(PulseCapture, ChangingTheDeliveriesWhileRecordingKeepsBothSidesWhole) {
  const QString sysTone = toneWav(media, 6, 1000, 0.4);
  const QString micTone = toneWav(media, 6, 300, 0.4);
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "128k", 1));
  session.started();
  QElapsedTimer since;
  since.start();
  // With no level shown and no transcriber attached, the recorder starts in the relaxed pace.
  ASSERT_TRUE(rec->relaxedPace());  // no meter, no transcriber
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning() && rec->screenStreamLive(); }));
  spin(500);
  // The seconds from start until the tones begin, used below to find them in the decoded audio.
  const double played = since.elapsed() / 1000.0;
  auto a = play("sys", sysTone);
  auto b = play("micsink", micTone);
  // The level display turns on, off and on at 1.3 s intervals, all within the 6 s tones. Each
  // switch must change the pace at once: relaxed exactly when nothing is shown.
  for (bool shown : {true, false, true}) {
    spin(1300);
    rec->setLevelShown(shown);
    EXPECT_EQ(rec->relaxedPace(), !shown);
  }
  a->waitForFinished(10000);
  b->waitForFinished(10000);
  spin(500);
  const std::vector<float> all = stopAndDecode(&session);
  EXPECT_TRUE(session.holds(all.size() / 48000.0)) << session.describe(all.size() / 48000.0).toStdString();
  // Every second well inside the tones holds both.
  for (double at = played + 1; at < played + 5; at += 1) {
    const auto from = static_cast<std::size_t>(at * 48000);
    double sysBest = 0, micBest = 0;
    for (std::size_t off = 0; off < 48000; off += 4800) {
      sysBest = std::max(sysBest, amplitudeAt(all, from + off, 4800, 1000));
      micBest = std::max(micBest, amplitudeAt(all, from + off, 4800, 300));
    }
    EXPECT_GT(sysBest, 0.2) << "call audio missing at " << at << " s";
    EXPECT_GT(micBest, 0.2) << "microphone missing at " << at << " s";
  }
}

TEST_F(PulseCapture, SpeechIntoTheMicrophoneIsAudible) {
  const QString speech = speechWav(media, "the quick brown fox jumps over the lazy dog");
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }));
  spin(300);
  play("micsink", speech)->waitForFinished(10000);
  spin(300);
  const auto levels = secondLevels(stopAndDecode());
  // A loudest second above -40 dB shows the speech reached the segment.
  EXPECT_GT(loudest(levels), -40.0);
}

TEST_F(PulseCapture, RemovingTheMicrophoneRebuildsOnlyTheMicrophone) {
  // usbmic is a second source over the same microphone monitor. Making it default and then
  // unloading it takes the main input away mid-recording.
  const QString module =
      pactl({"load-module", "module-remap-source", "master=micsink.monitor", "source_name=usbmic"});
  pactl({"set-default-source", "usbmic"});
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }));
  const long long pid = rec->encoderPid();
  spin(1500);
  pactl({"unload-module", module});
  // The default moves back to virtmic, so the rebuild has a source to open.
  pactl({"set-default-source", "virtmic"});
  ASSERT_TRUE(TestEnv::waitFor(
      [&] { return !log.lines().filter("Quillon: capture health: input device changed").isEmpty(); }, 4000));
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }, 4000));
  // Only the microphone was rebuilt: the encoder process and the output stream carry on.
  EXPECT_EQ(rec->encoderPid(), pid);
  EXPECT_TRUE(rec->isRecording());
  EXPECT_TRUE(rec->screenStreamLive());
  spin(1500);
  const double kept = stopAndDecode(&session).size() / 48000.0;
  // No gap: the segment is as long as the session.
  EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
}

TEST_F(PulseCapture, StallsOfTheOutputAreFilledSoTheSegmentKeepsTheSessionsLength) {
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning() && rec->screenStreamLive(); }));
  for (int i = 0; i < 3; ++i) {
    spin(1500);
    // Suspending the sink stops its monitor delivering for 3 s, three times over. The length check
    // below passes only if those stretches are filled.
    pactl({"suspend-sink", "sys", "1"});  // the monitor stops delivering
    spin(3000);
    pactl({"suspend-sink", "sys", "0"});
  }
  spin(1500);
  EXPECT_TRUE(rec->screenStreamLive());
  const double kept = stopAndDecode(&session).size() / 48000.0;
  EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
}

TEST_F(PulseCapture, ASoundServerRestartIsRidden) {
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning() && rec->screenStreamLive(); }));
  const long long pid = rec->encoderPid();
  spin(500);
  ChildRequest restart;
  restart.program = qEnvironmentVariable("QUILLON_PULSE_RESTART");
  restart.args = {"--restart"};
  restart.timeLimit = 20;
  // The program named by QUILLON_PULSE_RESTART restarts the server. The output stream must be seen
  // to drop before both sides are awaited again.
  ASSERT_TRUE(ChildProcess::run(restart).ok());
  ASSERT_TRUE(TestEnv::waitFor([&] { return !rec->screenStreamLive(); }));
  // Both sides come back by themselves; the encoder never stops.
  EXPECT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning() && rec->screenStreamLive(); }, 30000));
  spin(500);
  EXPECT_EQ(rec->encoderPid(), pid);
  EXPECT_TRUE(rec->isRecording());
  const double kept = stopAndDecode(&session).size() / 48000.0;
  EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
}

TEST_F(PulseCapture, AStoppedServerNeverHoldsTheMainThread) {
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning() && rec->screenStreamLive(); }));
  const long long pid = rec->encoderPid();
  {
    // The calls below run while this object is in scope. It is handed the server's pid.
    PulseTools::Stopped stopped(PulseTools::serverPid());
    // What the main thread asks of the server while recording: a restart of
    // system audio, the audio scene, a rebuilt microphone.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"restartSystemAudio", [&] { rec->restartSystemAudio(scheduler.clock().uptime()); }},
        {"audio scene", [&] { AudioScene::processes(audio); }},
        {"restartMic", [&] { rec->restartMic(scheduler.clock().uptime()); }},
    };
    for (const auto& [name, call] : calls) {
      QElapsedTimer t;
      t.start();
      call();
      // Each call made from the main thread must return within 5 s.
      EXPECT_LT(t.elapsed(), 5000) << name;  // bounded (a second and a half per request), with room for load
    }
    // Keeps the server held for 3 more seconds before the scope ends and stopped is destroyed.
    spin(3000);
  }
  // Both sides come back by themselves; the encoder never stopped.
  EXPECT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning() && rec->screenStreamLive(); }, 40000));
  EXPECT_EQ(rec->encoderPid(), pid);
  spin(500);
  const double kept = stopAndDecode(&session).size() / 48000.0;
  EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
}

// Quillon started before the sound server, as in a race at login.
TEST(PulseCaptureLate, AServerThatStartsAfterTheRecorderIsTakenIn) {
  FakeLogSink log;
  AppLog::setSink(&log);
  ChildRequest server;
  server.program = qEnvironmentVariable("QUILLON_PULSE_RESTART");
  server.timeLimit = 20;
  server.args = {"--stop"};
  // The server is stopped before any audio object is built, so the Recorder starts with no server
  // present.
  ASSERT_TRUE(ChildProcess::run(server).ok());
  const QString dir = TestEnv::freshDir("late");
  const QString speech = speechWav(TestEnv::freshDir("media"), "the quick brown fox jumps over the lazy dog");
  {
    PulseAudioSystem audio;
    MainScheduler scheduler;
    Recorder rec(audio, scheduler);
    SessionTimer session;
    ASSERT_TRUE(rec.start(true, dir, "64k", 1));
    session.started();
    spin(6000);
    // After 6 s without a server the microphone capture must not be running.
    EXPECT_FALSE(rec.micCaptureRunning());
    server.args = {"--restart"};
    ASSERT_TRUE(ChildProcess::run(server).ok());
    ASSERT_TRUE(TestEnv::waitFor([&] { return rec.micCaptureRunning() && rec.screenStreamLive(); }, 40000));
    spin(500);
    const QDateTime played = QDateTime::currentDateTime();
    play("micsink", speech)->waitForFinished(10000);
    spin(500);
    const long long pid = rec.encoderPid();
    session.stopping();
    // Seconds from the start of playback until just before stop.
    const double playedBeforeStop = played.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    rec.stop();
    session.stopped();
    // kill with signal 0 fails once the encoder process is gone, so the segments are finished
    // before they are decoded.
    TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; });
    std::vector<float> all;
    for (const QString& f : segments(dir)) {
      const auto s = decode(dir + "/" + f);
      all.insert(all.end(), s.begin(), s.end());
    }
    const double kept = all.size() / 48000.0;
    EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
    // The speech is in the segment, where it was played.
    const auto levels = secondLevels(all);
    // This estimates the second in which playback began, one second early for slack, clamped at 0.
    // For example, kept 20 and playedBeforeStop 4 give at = 15: seconds 15 onward must pass -40 dB
    // and earlier ones stay below -60 dB.
    const auto at = static_cast<std::ptrdiff_t>(std::max(0.0, kept - playedBeforeStop - 1));
    ASSERT_LT(at, static_cast<std::ptrdiff_t>(levels.size()));
    EXPECT_GT(loudest(std::vector<double>(levels.begin() + at, levels.end())), -40.0);
    EXPECT_LT(loudest(std::vector<double>(levels.begin(), levels.begin() + at)), -60.0);
  }
  AppLog::setSink(nullptr);
}

TEST_F(PulseCapture, KillNineKeepsEverythingButTheLastSeconds) {
  // Each round lets the child record 100 ms longer than the last, from 1.5 s to 2.4 s.
  for (int round = 0; round < 10; ++round) {
    const QString roundDir = TestEnv::freshDir("kill");
    QProcess child;
    child.start(RECORD_CHILD, {roundDir});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(TestEnv::waitFor([&] { return child.canReadLine(); }, 8000)) << "round " << round;
    const QByteArray line = child.readLine().trimmed();
    const QDateTime began = QDateTime::currentDateTime();
    // The child's first line is "encoder <pid>". Everything after that prefix is read as the pid,
    // and a malformed line gives 0, which the assert below rejects.
    const pid_t encoder = static_cast<pid_t>(line.mid(QByteArray("encoder ").size()).toLongLong());
    ASSERT_GT(encoder, 0) << line.toStdString();
    spin(1500 + 100 * round);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // Recording time runs from when the child's line was read until the kill.
    const double recorded = began.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    child.waitForFinished(5000);
    // The encoder reads the end of input and finishes its segment.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(encoder)); }, 10000));
    double total = 0;
    for (const QString& f : segments(roundDir)) {
      const auto s = decode(roundDir + "/" + f);
      EXPECT_FALSE(s.empty()) << f.toStdString() << " does not decode";
      total += s.size() / 48000.0;
    }
    // All but the last 2 s must survive. Every segment must decode to at least one sample.
    EXPECT_GE(total, recorded - 2.0) << "round " << round;
    std::printf("round %d: %.2f s recorded before the kill, %.2f s kept\n", round, recorded, total);
  }
}
