#include "capture/Recorder.h"
#include "capture/RecordingLiveWork.h"
#include "capture/SessionHead.h"
#include "dayrecord/DayMemory.h"
#include "CaptureTestAudio.h"
#include "pulse/StopAndDecode.h"
#include "platform/audio/FakeAudioSystem.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace CaptureTestAudio;

namespace {
struct RecorderFixture : ::testing::Test {
  FakeLogSink log;
  FakeAudioSystem audio;
  MainScheduler scheduler;
  std::unique_ptr<Recorder> rec;
  QStringList notices;
  QString dir = TestEnv::freshDir("rec");

  // Encoders that ignore SIGINT and start only once the returned file exists,
  // as on a loaded machine.
  QString slowEncoder() {
    const QString slowDir = TestEnv::freshDir("slow");
    const QString go = slowDir + "/go";
    const QString slow = slowDir + "/slow-encoder";
    TestEnv::writeFile(slow, ("#!/bin/sh\ntrap '' INT\nwhile [ ! -e '" + go +
                              "' ]; do sleep 0.02; done\nexec ffmpeg \"$@\"\n").toUtf8());
    EXPECT_TRUE(QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    rec->encoderProgram = slow;
    return go;
  }

  void SetUp() override {
    AppLog::setSink(&log);
    audio.addSource("fake-mic", tone(30, 0.3f));
    audio.addSource("fake-sink.monitor", {}, true);
    rec = std::make_unique<Recorder>(audio, scheduler);
    rec->onCaptureInterrupted = [this](const QString& text, bool goesOn) {
      notices << text + (goesOn ? "" : " [ended]");
    };
  }
  void TearDown() override {
    rec.reset();
    // Microphones stop on the pool; let them finish before the server goes.
    EXPECT_TRUE(TestEnv::waitFor([&] { return audio.openStreams() == 0; }));
    AppLog::setSink(nullptr);
  }
  int count(const QString& text) const { return log.lines().filter(text).size(); }
  void runFor(int ms) { TestEnv::waitFor([] { return false; }, ms); }
};
}  // namespace

TEST_F(RecorderFixture, StartTwiceKeepsOneEncoderAndStopLogsOnce) {
  rec->stop();  // no session: nothing happens
  EXPECT_EQ(count("recording stopped"), 0);
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  const long long pid = rec->encoderPid();
  EXPECT_TRUE(rec->start(true, dir, "64k", 1));
  EXPECT_EQ(rec->encoderPid(), pid);
  EXPECT_EQ(count("Marrowby: recording started"), 1);
  EXPECT_TRUE(RecordingLiveWork::holdReason().has_value());
  EXPECT_EQ(rec->segmentSeconds(), 60);
  rec->stop();
  rec->stop();
  EXPECT_EQ(count("Marrowby: recording stopped (ScreenCaptureKit; no device change, ever)"), 1);
  EXPECT_FALSE(RecordingLiveWork::holdReason().has_value());
}

TEST_F(RecorderFixture, MicrophoneAloneIsMixedIntoSilence) {
  rec->setSystemAudioEnabled(false);
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  EXPECT_FALSE(rec->screenStreamLive());
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }, 10000));
  runFor(2500);
  const long long pid = rec->encoderPid();
  session.stopping();
  rec->stop();
  session.stopped();
  // The encoder finishes its segment after the end of input.
  ASSERT_TRUE(TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
  const QStringList files = segments(dir);
  ASSERT_FALSE(files.isEmpty());
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d[+-]\d{4}\.aac$)").match(files.first()).hasMatch())
      << files.first().toStdString();
  // Private files in a private folder.
  EXPECT_EQ(QFileInfo(dir + "/" + files.first()).permissions() & 0x0077, 0) << "segment readable by others";
  std::vector<float> all;
  for (const QString& f : files) {
    auto s = decode(dir + "/" + f);
    all.insert(all.end(), s.begin(), s.end());
  }
  const double kept = all.size() / 48000.0;
  EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
  EXPECT_GT(loudest(secondLevels(all)), -20);  // the 0.3 tone is there
  EXPECT_EQ(count("Marrowby: mic started (input-only unit"), 1);
}

TEST_F(RecorderFixture, NothingWantedRefusesToStart) {
  rec->setSystemAudioEnabled(false);
  EXPECT_FALSE(rec->start(false, dir, "64k", 1));
  EXPECT_EQ(count("Marrowby: system audio and the microphone are both OFF; nothing to record"), 1);
  EXPECT_FALSE(rec->isRecording());
}

TEST_F(RecorderFixture, StartAfterTheEncoderDiedStopsTheOldSessionFirst) {
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning() && audio.openStreams() == 2; }));
  const long long pid = rec->encoderPid();
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_TRUE(TestEnv::waitFor([&] { return !rec->isRecording(); }));
  EXPECT_TRUE(TestEnv::waitFor([&] { return count("Quillon: ffmpeg exited (status 9, signal)") == 1; }));
  EXPECT_FALSE(RecordingLiveWork::holdReason().has_value());

  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  EXPECT_NE(rec->encoderPid(), pid);
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }));
  runFor(300);
  EXPECT_EQ(audio.openStreams(), 2);  // one microphone, one monitor: nothing doubled
  rec->stop();
  EXPECT_TRUE(TestEnv::waitFor([&] { return audio.openStreams() == 0; }));
}

TEST_F(RecorderFixture, ThreeDropOutsReconnectAndTheFourthEndsTheSession) {
  ASSERT_TRUE(rec->start(false, dir, "64k", 1));
  ASSERT_TRUE(rec->screenStreamLive());
  audio.removeSource("fake-sink.monitor");  // every restart fails from here on
  ASSERT_TRUE(TestEnv::waitFor([&] { return !rec->isRecording() && notices.size() == 4; }, 8000));
  EXPECT_EQ(notices.mid(0, 3), QStringList(3, "System audio capture dropped out. Reconnecting…"));
  EXPECT_EQ(notices[3],
            "Recording ended early: system audio capture stopped and could not be restarted. Everything captured up "
            "to that point was saved. [ended]");
  EXPECT_EQ(count("restart attempt 3 of 3"), 1);
}

TEST_F(RecorderFixture, NoOutputMonitorRecordsTheMicrophoneAndWaits) {
  audio.outputMonitor = "";
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  EXPECT_FALSE(rec->screenStreamLive());
  EXPECT_EQ(notices, QStringList{"System audio is waiting on the sound server. The microphone keeps recording, and "
                                 "system audio returns by itself."});
  EXPECT_EQ(count("Quillon: system audio: no display to capture"), 1);
  // The output comes back: the next retry (2 s) finds it and clears the notice.
  audio.outputMonitor = "fake-sink.monitor";
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->screenStreamLive(); }, 4000));
  EXPECT_EQ(notices.last(), "");
  rec->stop();
}

TEST_F(RecorderFixture, AMissingMicrophoneIsToldAndTriedAgainUntilItOpens) {
  audio.removeSource("fake-mic");
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  EXPECT_TRUE(rec->screenStreamLive());
  EXPECT_TRUE(TestEnv::waitFor(
      [&] { return count("Marrowby: mic input unavailable; recording continues system-audio only") == 1; }));
  EXPECT_FALSE(rec->micCaptureRunning());
  EXPECT_TRUE(rec->isRecording());
  const QString missing = "The microphone could not be opened and is not recording. It is tried again by itself; "
                          "system audio keeps recording.";
  ASSERT_TRUE(TestEnv::waitFor([&] { return notices == QStringList{missing}; }));
  // It comes back without a word from the server: the next try (2 s) opens it.
  audio.addSource("fake-mic", tone(30, 0.3f));
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }, 10000));
  EXPECT_EQ(notices.join('|'), missing + "|");
  EXPECT_EQ(count("mic input unavailable"), 1);  // the retries' failures are not logged again
  EXPECT_EQ(count("Quillon: mic: the microphone opened after 2 attempt(s)"), 1);

  // Gone again with the output: both waits are told as one.
  audio.outputMonitor = "";
  audio.removeSource("fake-mic");
  rec->restartMic(0);
  rec->restartSystemAudio(0);
  EXPECT_TRUE(TestEnv::waitFor([&] { return notices.size() == 4; }));
  const QString systemWaits = "System audio is waiting on the sound server. The microphone keeps recording, and "
                              "system audio returns by itself.";
  EXPECT_EQ(notices.mid(2).join('|'), systemWaits + "|System audio and the microphone are both waiting on the sound "
                                                    "server. The recording goes on and takes them in when they return.");
  // A source appears: the microphone is opened at once, not at the next try.
  audio.addSource("fake-mic", tone(30, 0.3f));
  audio.announce(AudioChange::sourceAdded);
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }, 1500));
  EXPECT_EQ(notices.last(), systemWaits);
  rec->stop();
}

TEST_F(RecorderFixture, TheGateStopsAndStartsTheStream) {
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  ASSERT_TRUE(rec->screenStreamLive());
  rec->setMuteSystem(true);
  EXPECT_FALSE(rec->screenStreamLive());
  EXPECT_EQ(count("Quillon: no call; screen-capture stream stopped, silence clock carries the microphone"), 1);
  rec->setMuteSystem(true);  // unchanged: nothing happens
  rec->setMuteSystem(false);
  EXPECT_TRUE(rec->screenStreamLive());
  EXPECT_EQ(count("Quillon: system audio wanted (call or meeting audio); starting the screen-capture stream"), 1);
  EXPECT_TRUE(rec->isRecording());
  rec->stop();
}

// A folder that cannot even be made: the session listens with its encoder
// held and leaves nothing anywhere.
TEST_F(RecorderFixture, AFolderThatCannotBeMadeHoldsTheEncoder) {
  EXPECT_TRUE(rec->start(false, "/proc/quillon-cannot-be-here", "64k", 1));
  EXPECT_TRUE(rec->encoderHeld());
  EXPECT_EQ(rec->encoderPid(), -1);
  EXPECT_EQ(count("can't write to /proc/quillon-cannot-be-here: the folder is missing and could not be made"), 1);
  rec->stop();
  EXPECT_FALSE(rec->isRecording());
  EXPECT_EQ(count("ffmpeg exited"), 0);
  EXPECT_FALSE(RecordingLiveWork::holdReason().has_value());
}

TEST_F(RecorderFixture, AKilledEncoderLeavesAllButTheLastSecondsInItsFile) {
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  const QDateTime began = QDateTime::currentDateTime();
  runFor(6000);
  // The encoder itself dies (a crash, the power): nothing of it flushes.
  ::kill(static_cast<pid_t>(rec->encoderPid()), SIGKILL);
  const double recorded = began.msecsTo(QDateTime::currentDateTime()) / 1000.0;
  ASSERT_TRUE(TestEnv::waitFor([&] { return !rec->isRecording(); }));
  rec->stop();
  // What the encoder had not written yet (a slow start) is kept from the head.
  ASSERT_TRUE(TestEnv::waitFor([&] { return SessionHead::leftIn(dir).isEmpty(); }, 60000));
  double kept = 0;
  for (const QString& f : segments(dir)) kept += decode(dir + "/" + f).size() / 48000.0;
  EXPECT_GE(kept, recorded - 2.5) << "recorded " << recorded << " s";
}

// An encoder that never started writing (a loaded machine) and then died:
// the session's audio is on disk all the same, in the head, and becomes the
// session's first segment, named from its first second.
TEST_F(RecorderFixture, ASessionWhoseEncoderWroteNothingIsKeptFromItsHead) {
  slowEncoder();  // never told to go
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  const double began = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  ASSERT_TRUE(TestEnv::waitFor([&] { return count("the session's first audio reached the disk") == 1; }, 10000));
  EXPECT_EQ(SessionHead::leftIn(dir).size(), 1);
  runFor(3000);
  ::kill(static_cast<pid_t>(rec->encoderPid()), SIGKILL);
  ASSERT_TRUE(TestEnv::waitFor([&] { return !rec->isRecording(); }));
  session.stopping();
  rec->stop();
  session.stopped();
  ASSERT_TRUE(TestEnv::waitFor([&] { return SessionHead::leftIn(dir).isEmpty(); }, 60000));
  const QStringList files = segments(dir);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  const std::optional<double> start = DayMemory::segmentStart(files.first());
  ASSERT_TRUE(start) << files.first().toStdString();
  EXPECT_NEAR(*start, began, 1.5) << files.first().toStdString();
  EXPECT_EQ(QFileInfo(dir + "/" + files.first()).permissions() & 0x0077, 0) << "segment readable by others";
  const double kept = decode(dir + "/" + files.first()).size() / 48000.0;
  EXPECT_GE(kept, session.shortest() - 0.5) << session.describe(kept).toStdString();
}

TEST_F(RecorderFixture, ARestartWithinTheSameSecondNeverOverwritesASegment) {
  // Encoders slow to start, as on a loaded machine: both wait for a go, so
  // the first session's encoder, stopped already, and the second's open
  // their first files together, within one second of the clock.
  const QString go = slowEncoder();
  // The segments rotate on whole minutes and the test counts two files, so
  // it starts early in a minute, well before the next rotation.
  ASSERT_TRUE(TestEnv::waitFor([] { return QDateTime::currentDateTime().time().second() < 30; }, 35000));
  SessionTimer a;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  a.started();
  const long long first = rec->encoderPid();
  runFor(250);
  a.stopping();
  rec->stop();
  a.stopped();
  runFor(350);
  SessionTimer b;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  b.started();
  const long long second = rec->encoderPid();
  runFor(1000);
  ASSERT_TRUE(TestEnv::waitFor([] { return QDateTime::currentMSecsSinceEpoch() % 1000 / 100 == 1; }, 2000));
  TestEnv::writeFile(go, "");
  runFor(2500);
  b.stopping();
  rec->stop();
  b.stopped();
  for (long long pid : {first, second})
    ASSERT_TRUE(TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
  const QStringList files = segments(dir);
  ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
  const double keptA = decode(dir + "/" + files[0]).size() / 48000.0;
  const double keptB = decode(dir + "/" + files[1]).size() / 48000.0;
  EXPECT_TRUE(a.holds(keptA)) << a.describe(keptA).toStdString();
  EXPECT_TRUE(b.holds(keptB)) << b.describe(keptB).toStdString();
}

// An encoder that starts seconds late, as on a loaded machine, opens its
// first segment only then: the segment is still named from the second of its
// first sample, so day times map to its audio, and it keeps the whole
// session, the microphone in every second of it (longer than the pipe holds).
TEST_F(RecorderFixture, AnEncoderThatStartsLateLosesNothingAndNamesItsFirstSegmentFromTheSessionsStart) {
  const QString go = slowEncoder();
  SessionTimer session;
  const double began = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  const double startReturned = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }));
  const auto micFrom = static_cast<std::size_t>(QDateTime::currentMSecsSinceEpoch() / 1000.0 - began) + 1;
  runFor(7000);  // longer than the pipe holds (5.4 s of the fake's one channel)
  TestEnv::writeFile(go, "");
  const auto early = [&](const QString& name) {
    for (double t = std::floor(began); t <= startReturned + 0.5; t += 1)
      if (name == SegmentEncoder::fileName(t)) return true;
    return false;
  };
  ASSERT_TRUE(TestEnv::waitFor([&] { return !segments(dir).isEmpty() && early(segments(dir).first()); }))
      << segments(dir).join(' ').toStdString() << " for a session begun at "
      << SegmentEncoder::fileName(began).toStdString();
  const std::vector<float> all = stopAndDecode(*rec, dir, &session);
  const double kept = all.size() / 48000.0;
  EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
  const std::vector<double> levels = secondLevels(all);
  for (std::size_t s = micFrom; s + 1 < levels.size(); ++s)
    EXPECT_GT(levels[s], -30.0) << "second " << s << " of " << levels.size() << " lost the microphone";
}

// A session stopped while its first write is still held (the previous
// encoder has not ended) is not hurried before its samples reach its encoder.
TEST_F(RecorderFixture, ASessionStoppedWhileHeldStillReachesItsEncoder) {
  const QString go = slowEncoder();
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  const long long first = rec->encoderPid();
  runFor(250);
  rec->stop();
  rec->encoderProgram = QStringLiteral("ffmpeg");
  SessionTimer b;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  b.started();
  const long long second = rec->encoderPid();
  runFor(1500);
  b.stopping();
  rec->stop();
  b.stopped();
  runFor(5500);  // longer than the 5 s an encoder has to finish after the end of its input
  TestEnv::writeFile(go, "");
  for (long long pid : {first, second})
    ASSERT_TRUE(TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 20000));
  const QStringList files = segments(dir);
  ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
  double keptB = 0;
  for (const QString& f : files) keptB = std::max(keptB, decode(dir + "/" + f).size() / 48000.0);
  EXPECT_TRUE(b.holds(keptB)) << b.describe(keptB).toStdString();
}

TEST_F(RecorderFixture, HolesTheServerReportsAreWrittenAsSilence) {
  audio.addSource("fake-sink.monitor", tone(30, 0.3f, 1000), true, false, true);
  audio.addSource("fake-mic", tone(30, 0.3f), false, false, true);
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  runFor(3000);
  const long long pid = rec->encoderPid();
  session.stopping();
  rec->stop();
  session.stopped();
  ASSERT_TRUE(TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
  double kept = 0;
  for (const QString& f : segments(dir)) kept += decode(dir + "/" + f).size() / 48000.0;
  EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
}

// At quit (and in every test's teardown) the recorder and then the log sink
// go while the last encoder may still be finishing: its waiter thread reports
// the exit later, and must touch neither of them.
TEST(RecorderLifetime, AnEncoderStillEndingOutlivesItsRecorderAndTheLogSink) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);
  AppLog::setStderrFd(err[1]);
  auto sink = std::make_unique<FakeLogSink>();
  AppLog::setSink(sink.get());
  FakeAudioSystem audio;
  audio.addSource("fake-mic", tone(30, 0.3f));
  MainScheduler scheduler;
  auto rec = std::make_unique<Recorder>(audio, scheduler);
  // An encoder that takes seconds to end after its input does.
  const QString lingering = TestEnv::freshDir("lingering") + "/encoder";
  TestEnv::writeFile(lingering, "#!/bin/sh\ncat >/dev/null\nsleep 3\n");
  ASSERT_TRUE(QFile::setPermissions(lingering, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  rec->encoderProgram = lingering;
  rec->setSystemAudioEnabled(false);
  ASSERT_TRUE(rec->start(true, TestEnv::freshDir("rec"), "64k", 1));
  const auto pid = static_cast<pid_t>(rec->encoderPid());
  rec->stop();
  rec.reset();
  EXPECT_TRUE(TestEnv::waitFor([&] { return audio.openStreams() == 0; }));
  AppLog::setSink(nullptr);
  sink.reset();
  EXPECT_EQ(::kill(pid, 0), 0) << "the encoder ended before its owners went";
  QByteArray said;
  EXPECT_TRUE(TestEnv::waitFor([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, n);
    return said.contains("Quillon: ffmpeg exited (status 0, exit)");
  })) << said.toStdString();
  AppLog::setStderrFd(-1);
  ::close(err[0]);
  ::close(err[1]);
}
