// The application put together as main() does, on a private sound server:
// the delegate's tick starts the real recorder, pocketsphinx hears what is
// played into the microphone or the output, and the day record writes it.
// Only the recogniser is narrowed to the test's sentences (a grammar), so
// what it hears is exact.
#include "app/AppDelegate.h"
#include "app/DayMemoryRecord.h"
#include "app/PassCalls.h"
#include "app/RecorderCapture.h"
#include "capture/RecorderTranscribers.h"
#include "core/ChildProcess.h"
#include "dayrecord/DayMemory.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/log/FakeLogSink.h"
#include "platform/session/FakeSessionBus.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
const QString kOffTheRecord = QStringLiteral("please go off the record now");
const QString kFox = QStringLiteral("the quick brown fox jumps over the lazy dog");

void runServer(const char* what) {
  ChildRequest r;
  r.program = qEnvironmentVariable("QUILLON_PULSE_RESTART");
  r.args = {QString::fromLatin1(what)};
  r.timeLimit = 20;
  ASSERT_TRUE(ChildProcess::run(r).ok()) << what;
}

QString spoken(const QString& text) {
  const QString path = TestEnv::freshDir(QStringLiteral("speech")) + QStringLiteral("/said.wav");
  ChildRequest r;
  r.program = QStringLiteral("espeak-ng");
  r.args = {QStringLiteral("-w"), path, text};
  r.timeLimit = 20;
  EXPECT_TRUE(ChildProcess::run(r).ok());
  return path;
}

// Plays the file into each sink at once.
void play(const QStringList& sinks, const QString& wav) {
  std::vector<std::unique_ptr<QProcess>> players;
  for (const QString& sink : sinks) {
    players.push_back(std::make_unique<QProcess>());
    players.back()->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, wav});
    players.back()->waitForStarted();
  }
  for (auto& p : players) TestEnv::waitFor([&] { return p->state() == QProcess::NotRunning; }, 20000);
}
void play(const QString& sink, const QString& wav) { play(QStringList{sink}, wav); }

void pactl(const QStringList& args) {
  ChildRequest r;
  r.program = QStringLiteral("pactl");
  r.args = args;
  r.timeLimit = 10;
  ASSERT_TRUE(ChildProcess::run(r).ok()) << args.join(' ').toStdString();
}

// A meeting app holding the microphone: the audio scene starts a call.
struct Meeting {
  QProcess client;
  Meeting() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_PROP"), QStringLiteral("application.process.binary=zoom"));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral("parecord"), {QStringLiteral("--device=virtmic"), QStringLiteral("/dev/null")});
    EXPECT_TRUE(client.waitForStarted(10000));
  }
  ~Meeting() {
    client.kill();
    client.waitForFinished(5000);
  }
};

struct LiveApp {
  QString root = TestEnv::freshDir(QStringLiteral("app"));
  FakeLogSink log;
  UserDefaults defaults{root + QStringLiteral("/config/io.quillon.Quillon.json")};
  MainScheduler scheduler;
  FakeSessionBus bus;
  FakeSessionWatch watch;
  DefaultServices base;
  PassCalls calls;
  DayMemory day;
  std::unique_ptr<DayMemoryRecord> dayRecord;
  std::unique_ptr<PulseAudioSystem> audio;
  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<RecorderTranscribers> transcribers;
  std::unique_ptr<RecorderCapture> capture;
  std::unique_ptr<AppDelegate> app;

  // With the call pass of the application: the audio scene starts calls, and
  // outside one only the microphone is recorded.
  explicit LiveApp(bool withCalls = false) {
    AppLog::setSink(&log);
    const QString recordings = root + QStringLiteral("/Recordings");
    defaults.set(QStringLiteral("alwaysOn"), true);
    defaults.set(QStringLiteral("mic"), true);
    defaults.set(QStringLiteral("outputDir"), recordings);
    const AppPaths paths = AppPaths::rootedAt(root);
    day.setPaths(paths);
    day.settings = &defaults;
    dayRecord = std::make_unique<DayMemoryRecord>(day);
    audio = std::make_unique<PulseAudioSystem>();
    recorder = std::make_unique<Recorder>(*audio, scheduler, &defaults);
    transcribers = std::make_unique<RecorderTranscribers>(
        *recorder,
        [] {
          PocketsphinxTranscriber::Options options;
          options.decoder.grammarPhrases = {kOffTheRecord, kFox};
          return std::make_shared<PocketsphinxTranscriber>(options);
        },
        &defaults, &scheduler);
    capture = std::make_unique<RecorderCapture>(*recorder, *audio, &defaults);

    AppEnvironment env;
    env.scheduler = &scheduler;
    env.defaults = &defaults;
    env.paths = paths;
    env.services = base.services();
    env.services.day = dayRecord.get();
    env.services.capture = capture.get();
    if (withCalls) env.services.calls = &calls;
    env.bus = &bus;
    env.watch = &watch;
    env.exitNow = [](int) {};
    env.terminate = [] {};
    env.writeStderr = [](const QByteArray&) {};
    app = std::make_unique<AppDelegate>(std::move(env));
    app->applicationDidFinishLaunching();
  }
  ~LiveApp() {
    app->applicationWillTerminate();
    app.reset();
    capture.reset();
    transcribers.reset();
    recorder.reset();
    TestEnv::waitFor([] { return false; }, 300);  // microphones stop on the pool
    audio.reset();
    day.flushIO();
    AppLog::setSink(nullptr);
  }

  bool logged(const QString& text) const { return !log.lines().filter(text).isEmpty(); }
  int times(const QString& text) const { return static_cast<int>(log.lines().filter(text).size()); }
  QStringList dayTexts() {
    day.flushIO();
    QStringList out;
    for (const DayLine& l : DayMemory::readDayFile(day.transcriptLog(day.today())).value_or(std::vector<DayLine>{}))
      out << l.text;
    return out;
  }
};
}  // namespace

TEST(LiveApp, OnlyTheMicrophoneCanTakeTheRecordOffTheRecord) {
  LiveApp a;
  ASSERT_TRUE(TestEnv::waitFor([&] { return a.logged("live transcription ready") && a.recorder->micCaptureRunning(); },
                               30000));
  // A first sentence: after silence the recogniser ends its first phrase
  // after the first word (its own fault, not the capture's).
  play(QStringLiteral("sys"), spoken(kFox));
  TestEnv::waitFor([] { return false; }, 1000);
  const QString words = spoken(kOffTheRecord);
  // A podcast or a caller says it: kept as words, not obeyed.
  play(QStringLiteral("sys"), words);
  ASSERT_TRUE(TestEnv::waitFor([&] { return a.dayTexts().contains(kOffTheRecord); }, 20000))
      << a.log.lines().join('\n').toStdString();
  EXPECT_FALSE(a.day.offRecordSince);
  // The owner says it into the microphone: obeyed, and not kept.
  TestEnv::waitFor([] { return false; }, 1500);
  play(QStringLiteral("micsink"), words);
  EXPECT_TRUE(TestEnv::waitFor([&] { return a.day.offRecordSince.has_value(); }, 20000));
  EXPECT_EQ(a.dayTexts().count(kOffTheRecord), 1);
}

// Quillon started before the sound server (a race at login).
TEST(LiveApp, AMicrophoneThatCameLateIsHeard) {
  runServer("--stop");
  LiveApp a;
  ASSERT_TRUE(TestEnv::waitFor([&] { return a.recorder->isRecording(); }, 10000));
  TestEnv::waitFor([] { return false; }, 6000);
  runServer("--restart");
  ASSERT_TRUE(TestEnv::waitFor(
      [&] { return a.logged("live transcription ready") && a.recorder->micCaptureRunning(); }, 40000));
  // Said twice: after seconds of silence the recogniser ends its first
  // phrase after the first word, which is its own fault, not the capture's.
  const QString fox = spoken(kFox);
  for (int i = 0; i < 2; ++i) {
    TestEnv::waitFor([] { return false; }, 1000);
    play(QStringLiteral("micsink"), fox);
  }
  EXPECT_TRUE(TestEnv::waitFor([&] { return a.dayTexts().contains(kFox); }, 20000))
      << a.log.lines().join('\n').toStdString();
}

// In a call the far side says a command; the speakers play it into the room
// and the microphone hears it louder than the call audio is. Only the owner
// saying it alone takes the record off the record.
TEST(LiveApp, AFarSideCommandHeardThroughTheSpeakersIsNotObeyed) {
  Meeting meeting;
  LiveApp a(true);
  ASSERT_TRUE(TestEnv::waitFor(
      [&] {
        return a.logged("call started by us.zoom.xos") && a.times("live transcription ready") >= 2 &&
               a.recorder->micCaptureRunning();
      },
      60000))
      << a.log.lines().join('\n').toStdString();
  pactl({QStringLiteral("set-sink-volume"), QStringLiteral("sys"), QStringLiteral("25%")});
  // A first sentence on both sides: after silence the recogniser ends its
  // first phrase after the first word (its own fault, not the capture's).
  play({QStringLiteral("sys"), QStringLiteral("micsink")}, spoken(kFox));
  TestEnv::waitFor([] { return false; }, 1500);
  const QString words = spoken(kOffTheRecord);
  play({QStringLiteral("sys"), QStringLiteral("micsink")}, words);
  ASSERT_TRUE(TestEnv::waitFor([&] { return a.dayTexts().contains(kOffTheRecord); }, 30000))
      << a.log.lines().join('\n').toStdString();
  EXPECT_TRUE(TestEnv::waitFor([&] { return a.logged("the microphone heard were the call audio's"); }, 40000))
      << a.log.lines().join('\n').toStdString();
  EXPECT_FALSE(a.day.offRecordSince) << a.log.lines().join('\n').toStdString();

  // The owner says it, the call silent, once the far side's copy is out of
  // the echo window.
  TestEnv::waitFor([] { return false; }, static_cast<int>((DayMemory::echoBefore + 2) * 1000));
  play(QStringLiteral("micsink"), words);
  EXPECT_TRUE(TestEnv::waitFor([&] { return a.day.offRecordSince.has_value(); }, 60000))
      << a.log.lines().join('\n').toStdString() << "\nday: " << a.dayTexts().join(" | ").toStdString();
}
