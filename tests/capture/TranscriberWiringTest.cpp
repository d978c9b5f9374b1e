/*
 * Tests how TranscriberWiring creates, routes, restarts and stops its live, microphone and layered
 * transcribers. The Rig fixture builds a wiring whose factory hands out FakeLiveTranscriber
 * engines and records each one in `made`. Its recorder-state lambdas read atomics that the tests
 * flip. Every callback appends a tagged string to `events` and, where it carries a time, that time
 * to `times`. Tests change state, call a start, apply or restart method, then settle() before
 * checking `events`, because the wiring acts through the audio queue. The last test uses a real
 * LiveTranscriber over a scripted decoder, to show a stopped engine is kept until its last words
 * are reported.
 */
#include "capture/LiveTranscriber.h"
#include "capture/TranscriberWiring.h"
#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "core/Settings.h"
#include "platform/speech/FakeLiveTranscriber.h"
#include "platform/speech/FakeSpeechDecoder.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {
// A wiring with fake engines, a real audio queue and recorded callbacks.
struct Rig {
  Rig() {
    TranscriberWiring::RecorderState state;
    // Each lambda reads an atomic at call time, so a test that changes micOn or another flag
    // affects the wiring's next read, whichever thread makes it.
    state.micOn = [this] { return micOn.load(); };
    state.encoderRunning = [this] { return encoder.load(); };
    state.muteSystem = [this] { return muted.load(); };
    state.includeMicInTranscript = [this] { return includeMic.load(); };
    state.transcribeEnabled = [this] { return transcribe.load(); };
    state.separateVoices = [this] { return separated.load(); };
    state.localeId = [] { return QStringLiteral("en-US"); };
    wiring = std::make_unique<TranscriberWiring>(
        audio, state,
        [this] {
          auto fake = std::make_shared<FakeLiveTranscriber>();
          // Each engine copies failNextSetups when it is made, so setting the flag before a start
          // makes every engine made afterwards fail its setup.
          fake->failSetup = failNextSetups;
          std::lock_guard<std::mutex> g(madeLock);
          made.push_back(fake);
          return fake;
        },
        &defaults, &scheduler);
    wiring->onTranscript = [this](const QString& f, const QString& v, double at) {
      // Format is "transcript|final|volatile": a final leaves the volatile part empty and a guess
      // leaves the final part empty, as in "transcript||wor".
      events << "transcript|" + f + "|" + v;
      times << at;
    };
    wiring->onTranscriptStatus = [this](const QString& line) { events << "status|" + line; };
    wiring->onLine = [this](const QString& text, const QString& source) { events << "line|" + text + "|" + source; };
    wiring->onSplitHeard = [this](const QString& s, const QString& f, const QString& v, double at) {
      events << "split|" + s + "|" + f + "|" + v;
      times << at;
    };
    wiring->onMicFinal = [this](const QString& text, double at) {
      events << "mic|" + text;
      times << at;
    };
    wiring->onLayeredFinal = [this](const QString& text, double at) {
      events << "layered|" + text;
      times << at;
    };
  }

  // Casting is sound because the factory makes only fakes; when the wiring has no such
  // transcriber, the result is null, which several tests check with EXPECT_FALSE.
  std::shared_ptr<FakeLiveTranscriber> live() { return std::static_pointer_cast<FakeLiveTranscriber>(wiring->liveTranscriber()); }
  std::shared_ptr<FakeLiveTranscriber> mic() { return std::static_pointer_cast<FakeLiveTranscriber>(wiring->micTranscriber()); }
  std::shared_ptr<FakeLiveTranscriber> layered() {
    return std::static_pointer_cast<FakeLiveTranscriber>(wiring->layeredTranscriber());
  }
  // Waits for the audio-queue step and the main-thread hop behind it.
  void settle() {
    audio.sync([] {});
    // The predicate never holds, so this only pumps events for the whole timeout of 30, letting
    // the main-thread hop run.
    TestEnv::waitFor([] { return false; }, 30);
  }
  void startLive() {
    wiring->startLiveTranscription();
    ASSERT_TRUE(TestEnv::waitFor([this] { return live()->isReady(); }));
  }
  void separate() {
    setSeparateVoices(true);
    settle();
    // mic() is checked before the wait so that a missing transcriber fails the assertion instead
    // of being dereferenced; events are then cleared so a test sees only what follows.
    ASSERT_TRUE(mic() && TestEnv::waitFor([this] { return mic()->isReady(); }));
    events.clear();
  }
  void onAudio(const std::function<void()>& fn) { audio.sync(fn); }

  SerialQueue audio{QStringLiteral("test.scaudio")};
  // The recorder's state and settings as the wiring reads them.
  std::atomic<bool> micOn{true}, encoder{true}, muted{false}, includeMic{true}, transcribe{true}, separated{false};
  void setSeparateVoices(bool on) {
    // The atomic is set first because applySeparateVoices reads it back through
    // state.separateVoices.
    separated = on;
    wiring->applySeparateVoices();
  }
  bool failNextSetups = false;
  UserDefaults defaults{TestEnv::freshDir() + QStringLiteral("/settings.json")};
  FakeClock clock;
  FakeScheduler scheduler{clock};
  std::mutex madeLock;
  std::vector<std::shared_ptr<FakeLiveTranscriber>> made;
  std::unique_ptr<TranscriberWiring> wiring;
  QStringList events;
  QList<double> times;  // the heardAt of every text callback
};

// Inheriting Rig lets each test reach the fixture's members directly.
class TranscriberWiringTest : public ::testing::Test, public Rig {};
}  // namespace

TEST_F(TranscriberWiringTest, MicFinalGoesToSplitThenLineThenMicHold) {
  startLive();
  separate();
  mic()->guess(QStringLiteral("hel"));
  EXPECT_EQ(events, QStringList{"split|me||hel"});
  events.clear();
  mic()->say(QStringLiteral("hello from me"), 1'780'000'000.5);
  EXPECT_EQ(events, (QStringList{"split|me|hello from me|", "line|hello from me|me", "mic|hello from me"}));
  // times holds three entries, the guess's split, the final's split and the mic hold; mid(1) drops
  // the guess, leaving 1'780'000'000.5 twice.
  EXPECT_EQ(times.mid(1), (QList<double>{1'780'000'000.5, 1'780'000'000.5}));  // when it was said, to each
}

TEST_F(TranscriberWiringTest, LiveTextIsRoutedByModeAndSeparation) {
  const struct {
    const char* name;
    bool micOn, includeMic, separated;
    QStringList onFinal, onVolatile;
  } cases[] = {
      {"room mode", true, true, false, {"transcript|words|", "line|words|room"}, {"transcript||wor"}},
      {"mic left out", true, false, false, {"transcript|words|", "line|words|call"}, {"transcript||wor"}},
      {"no microphone", false, true, false, {"transcript|words|", "line|words|call"}, {"transcript||wor"}},
      {"voices separated",
       true,
       true,
       true,
       {"transcript|words|", "line|words|call", "split|call|words|"},
       {"transcript||wor", "split|call||wor"}},
  };
  startLive();
  // Cases run in order on one live transcriber, so each case must set all three flags itself.
  for (const auto& c : cases) {
    micOn = c.micOn;
    includeMic = c.includeMic;
    setSeparateVoices(c.separated);
    settle();
    events.clear();
    // say() is called without a time, so only the text is compared here.
    live()->say(QStringLiteral("words"));
    EXPECT_EQ(events, c.onFinal) << c.name;
    events.clear();
    live()->guess(QStringLiteral("wor"));
    EXPECT_EQ(events, c.onVolatile) << c.name;
  }
}

TEST_F(TranscriberWiringTest, LayeredFinalsReachOnlyTheBaselineAndItsVolatileTextNobody) {
  startLive();
  separate();
  ASSERT_TRUE(layered());
  ASSERT_TRUE(TestEnv::waitFor([this] { return layered()->isReady(); }));
  // A layered guess produces no event at all.
  layered()->guess(QStringLiteral("half"));
  EXPECT_TRUE(events.isEmpty());
  layered()->say(QStringLiteral("missed words"));
  EXPECT_EQ(events, QStringList{"layered|missed words"});
}

TEST_F(TranscriberWiringTest, LayeredSettingOffMakesOnlyTheMicTranscriber) {
  // The setting is written before the start, and with it off, separating makes only the mic
  // transcriber: two engines in all, live and mic.
  defaults.set(QStringLiteral("layeredCallTranscript"), false);
  startLive();
  separate();
  EXPECT_FALSE(layered());
  EXPECT_EQ(made.size(), 2u);
}

TEST_F(TranscriberWiringTest, SplitTranscribersComeOnceAndGoTogether) {
  startLive();
  wiring->stopMicTranscription();  // none yet: nothing happens
  settle();
  separate();
  wiring->startMicTranscription();
  settle();
  EXPECT_EQ(made.size(), 3u);  // live, mic, layered: no second pair
  auto oldMic = mic(), oldLayered = layered();
  setSeparateVoices(false);
  settle();
  EXPECT_FALSE(mic());
  EXPECT_FALSE(layered());
  // Each old engine is stopped exactly once, so turning separation off tears the pair down
  // together.
  EXPECT_EQ(oldMic->stops, 1);
  EXPECT_EQ(oldLayered->stops, 1);
  EXPECT_TRUE(live()->isRunning());  // the live transcriber keeps running
}

TEST_F(TranscriberWiringTest, SeparationWaitsForEncoderMicAndTranscription) {
  startLive();
  // With the encoder not running, separation is not applied even though the flag is on.
  encoder = false;
  setSeparateVoices(true);
  settle();
  EXPECT_FALSE(mic());
}

TEST_F(TranscriberWiringTest, RestartedYouTranscriberKeepsTheSameHandler) {
  startLive();
  separate();
  auto old = mic();
  // Restarting swaps in a new mic engine; its finals still reach the split, line and mic
  // callbacks, in that order.
  wiring->restartYouTranscriber();
  settle();
  ASSERT_NE(mic(), old);
  EXPECT_EQ(old->stops, 1);
  ASSERT_TRUE(TestEnv::waitFor([this] { return mic()->isReady(); }));
  mic()->say(QStringLiteral("again"));
  EXPECT_EQ(events, (QStringList{"split|me|again|", "line|again|me", "mic|again"}));
}

TEST_F(TranscriberWiringTest, RestartYouIsIgnoredUnlessSeparatedAndRecording) {
  startLive();
  separate();
  auto old = mic();
  // With transcription off, the restart is ignored and the same engine stays.
  transcribe = false;
  wiring->restartYouTranscriber();
  settle();
  EXPECT_EQ(mic(), old);
}

TEST_F(TranscriberWiringTest, OnlyTheLiveTranscriberStatusReachesTheUser) {
  failNextSetups = true;
  wiring->startLiveTranscription();
  ASSERT_TRUE(TestEnv::waitFor([this] { return !events.isEmpty(); }));
  EXPECT_EQ(events, QStringList{"status|" + LiveSpeech::kUnavailable});
  setSeparateVoices(true);
  settle();
  ASSERT_TRUE(mic());
  // The extra wait gives the mic engine's failed setup time to report, so a second status line
  // would show up here.
  TestEnv::waitFor([] { return false; }, 50);
  EXPECT_EQ(events.size(), 1);
}

// Mend: a transcriber whose engine failed to set up is started again by the
// watch, whichever it is, not only the You transcriber.
TEST_F(TranscriberWiringTest, WatchRestartsEveryTranscriberWhoseSetupFailed) {
  failNextSetups = true;
  wiring->startLiveTranscription();
  setSeparateVoices(true);
  settle();
  ASSERT_TRUE(TestEnv::waitFor([this] {
    // Waits until all three engines exist and none is running after its failed setup.
    return made.size() == 3 && !live()->isRunning() && !mic()->isRunning() && !layered()->isRunning();
  }));
  EXPECT_FALSE(live()->isReady());
  for (auto& engine : made) engine->failSetup = false;
  // Advancing the fake scheduler by watchSeconds lets the watch run once.
  scheduler.advance(TranscriberWiring::watchSeconds);
  ASSERT_TRUE(TestEnv::waitFor([this] { return live()->isReady() && mic()->isReady() && layered()->isReady(); }));
  // Two starts each: the failed first one and the watch's restart.
  for (auto& engine : made) EXPECT_EQ(engine->starts, 2);
  scheduler.advance(TranscriberWiring::watchSeconds);  // running engines are left alone
  for (auto& engine : made) EXPECT_EQ(engine->starts, 2);
}

// A stopped engine still has words to report (what it had queued, the
// phrase in progress): the wiring keeps it until it has, and at quit
// delivers them before letting go.
TEST(TranscriberWiring, AStoppedEngineIsKeptUntilItHasReportedWhatItHeard) {
  SerialQueue audio{QStringLiteral("test.scaudio")};
  auto script = std::make_shared<FakeSpeechDecoder::Shared>();
  std::weak_ptr<LiveTranscribing> engine;
  // An empty RecorderState, and no settings or scheduler, are passed here.
  TranscriberWiring wiring(audio, {}, [&] {
    auto e = std::make_shared<LiveTranscriber>(std::make_shared<PocketsphinxTranscriber>(
        [script] { return FakeSpeechDecoder::open(script); }, nullptr));
    // A weak_ptr lets the test observe the engine without keeping it alive, so expired() at the
    // end shows the wiring let go.
    engine = e;
    return e;
  });
  QStringList finals;
  wiring.onTranscript = [&](const QString& f, const QString&, double) {
    if (!f.isEmpty()) finals << f;
  };
  wiring.startLiveTranscription();
  ASSERT_TRUE(TestEnv::waitFor([&] { return wiring.liveTranscriber()->isReady(); }));
  script->with([](auto& s) { s.partial = QStringLiteral("the last words"); });
  // The decoder is held while audio is fed and the stop is issued, so the partial phrase is still
  // unreported when the stop comes.
  script->hold();
  const std::vector<float> block(960, 0.0f);
  // Twenty blocks of 960 samples at 48000 Hz is 0.4 s of silence, each fed on the audio queue.
  for (int i = 0; i < 20; ++i) audio.sync([&] { wiring.liveMono(block.data(), block.size(), 48000); });
  wiring.stopLiveTranscription();
  script->release();
  // finishStopped returns true here, after the held phrase has been delivered as a final.
  EXPECT_TRUE(wiring.finishStopped());
  EXPECT_EQ(finals, QStringList{QStringLiteral("the last words")});
  EXPECT_TRUE(engine.expired());
}
