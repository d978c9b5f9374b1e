// The recorder's own audio paths feeding the transcriber wiring: speech
// played into the microphone comes out as the recorder's lines, each
// transcriber hears what the recorder routes to it, and a spoken command
// that stops the recorder from inside the engine's report is safe.
#include "capture/Recorder.h"
#include "capture/RecorderTranscribers.h"
#include "dayrecord/DayMemory.h"
#include "platform/audio/FakeAudioSystem.h"
#include "platform/speech/FakeLiveTranscriber.h"
#include "platform/speech/FakeSpeechDecoder.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "platform/speech/SpeechFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {
const QString kSentence = QStringLiteral("please remember to call the dentist tomorrow morning");
const QString kMic = QStringLiteral("fake-mic");
const QString kMonitor = QStringLiteral("fake-sink.monitor");

TranscriberWiring::EngineFactory grammarEngines() {
  return [] {
    PocketsphinxTranscriber::Options options;
    options.decoder.grammarPhrases = {kSentence};
    return std::make_shared<PocketsphinxTranscriber>(options);
  };
}

struct RecorderRig {
  FakeAudioSystem audio;
  MainScheduler scheduler;
  std::unique_ptr<Recorder> rec;
  std::unique_ptr<RecorderTranscribers> transcribers;
  QStringList lines, finals;
  QString dir = TestEnv::freshDir(QStringLiteral("rec"));

  void make(TranscriberWiring::EngineFactory factory, std::vector<float> mic = {}, std::vector<float> call = {},
            bool loop = false) {
    // The microphone in 20 ms pieces, as the sound server delivers it here:
    // larger bursts than the mixing blocks put gaps into the mixed speech.
    audio.maxFragmentFrames = 960;
    audio.addSource(kMic, std::move(mic), false, loop);
    audio.addSource(kMonitor, std::move(call), true, loop);
    rec = std::make_unique<Recorder>(audio, scheduler);
    transcribers = std::make_unique<RecorderTranscribers>(*rec, std::move(factory));
    rec->onLine = [this](const QString& text, const QString& source) { lines << text + QLatin1Char('|') + source; };
    rec->onTranscript = [this](const QString& f, const QString&, double) {
      if (!f.isEmpty()) finals << f;
    };
  }
  TranscriberWiring& wiring() { return transcribers->wiring(); }
  bool liveReady() {
    return TestEnv::waitFor([this] { return wiring().liveTranscriber() && wiring().liveTranscriber()->isReady(); },
                            30000);
  }
  // Speaks into a source once the capture stream of it is open.
  bool play(const QString& source, const std::vector<float>& samples) {
    return TestEnv::waitFor([&] { return audio.play(source, samples); });
  }
  // Says the sentence, and again while no line came of it: on a loaded
  // machine the first saying can meet a decoder that is still settling.
  bool sayUntilALine(const QString& source, const std::vector<float>& samples) {
    for (int round = 0; round < 4 && lines.isEmpty(); ++round) {
      if (!play(source, samples)) return false;
      TestEnv::waitFor([&] { return !lines.isEmpty(); }, 25000);
    }
    return !lines.isEmpty();
  }
  ~RecorderRig() {
    if (rec) rec->stop();
    // The recorder closes the microphone on a pool thread; let it finish
    // before the fake sound server goes.
    TestEnv::waitFor([this] { return audio.openStreams() == 0; }, 10000);
    if (transcribers) transcribers->wiring().finishStopped();
    transcribers.reset();
    rec.reset();
  }
};

std::vector<float> stereo(const std::vector<float>& mono) {
  std::vector<float> out;
  for (float x : mono) out.insert(out.end(), {x, x});
  return out;
}
}  // namespace

TEST(RecorderTranscribers, SpeechIntoTheMicrophoneBecomesARoomLine) {
  const std::vector<float> speech = SpeechFixtures::speak(kSentence, TestEnv::freshDir(), 48000, 0.3, 1.5);
  ASSERT_FALSE(speech.empty());
  RecorderRig rig;
  rig.make(grammarEngines());
  rig.rec->setSystemAudioEnabled(false);  // the microphone mixed into clock silence: room mode
  ASSERT_TRUE(rig.rec->start(true, rig.dir, QStringLiteral("64k"), 1));
  ASSERT_TRUE(rig.liveReady());
  ASSERT_TRUE(rig.sayUntilALine(kMic, speech));
  EXPECT_EQ(rig.lines.first(), kSentence + QStringLiteral("|room"));
  EXPECT_EQ(rig.finals.first(), kSentence);
}

TEST(RecorderTranscribers, CallAudioAloneBecomesACallLine) {
  const std::vector<float> speech = SpeechFixtures::speak(kSentence, TestEnv::freshDir(), 48000, 0.3, 1.5);
  ASSERT_FALSE(speech.empty());
  RecorderRig rig;
  rig.make(grammarEngines());
  ASSERT_TRUE(rig.rec->start(false, rig.dir, QStringLiteral("64k"), 1));  // no microphone
  ASSERT_TRUE(rig.liveReady());
  ASSERT_TRUE(rig.sayUntilALine(kMonitor, stereo(speech)));
  EXPECT_EQ(rig.lines.first(), kSentence + QStringLiteral("|call"));
}

// The microphone plays 0.25 and the call audio 0.5, without end: 0.75 is
// the two mixed, 0.5 the call audio alone, 0.25 the microphone alone (or
// over the silence clock). What must reach an engine, and what never may.
TEST(RecorderTranscribers, EachTranscriberHearsWhatTheRecorderRoutesToIt) {
  struct Heard {
    std::set<int> must, never;  // hundredths
  };
  const Heard nothing{{}, {25, 50, 75}};
  const struct {
    const char* name;
    bool mic, includeMic, separated, muted;
    Heard live, you, layered;
  } cases[] = {
      {"room mode: the mix", true, true, false, false, {{75}, {}}, {}, {}},
      {"microphone left out: the call audio", true, false, false, false, {{50}, {25, 75}}, {}, {}},
      {"no microphone: the call audio", false, true, false, false, {{50}, {25, 75}}, {}, {}},
      {"muted, not room mode: nothing", true, false, false, true, nothing, {}, {}},
      {"muted in room mode: the microphone over silence", true, true, false, true, {{25}, {50, 75}}, {}, {}},
      {"voices separated", true, true, true, false, {{50}, {25, 75}}, {{25}, {50, 75}}, {{75}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderRig rig;
    std::mutex madeLock;
    std::vector<std::shared_ptr<FakeLiveTranscriber>> made;
    rig.make(
        [&] {
          std::lock_guard<std::mutex> g(madeLock);
          made.push_back(std::make_shared<FakeLiveTranscriber>());
          return made.back();
        },
        std::vector<float>(4800, 0.25f), std::vector<float>(9600, 0.5f), true);
    rig.rec->includeMicInTranscript = c.includeMic;
    rig.rec->separateVoices = c.separated;
    rig.rec->setMuteSystem(c.muted);
    ASSERT_TRUE(rig.rec->start(c.mic, rig.dir, QStringLiteral("64k"), 1));
    const std::size_t count = c.separated ? 3 : 1;
    ASSERT_TRUE(TestEnv::waitFor([&] {
      std::lock_guard<std::mutex> g(madeLock);
      return made.size() == count && std::all_of(made.begin(), made.end(), [](const auto& e) { return e->isReady(); });
    }));
    // From the moment the microphone delivers, two seconds of audio.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !c.mic || rig.rec->health().micSound > rig.rec->health().start; }));
    std::vector<std::size_t> since;
    for (const auto& e : made) since.push_back(e->heard().size());
    TestEnv::waitFor([&] { return made[0]->heard().size() >= since[0] + 96000; }, 4000);
    rig.rec->stop();
    const auto check = [&](std::size_t i, const Heard& h, const char* who) {
      std::set<int> seen;
      const std::vector<float> heard = made[i]->heard();
      for (std::size_t k = since[i]; k < heard.size(); ++k) seen.insert(static_cast<int>(std::lround(heard[k] * 100)));
      for (int v : h.must) EXPECT_TRUE(seen.count(v)) << who << " should hear " << v;
      for (int v : h.never) EXPECT_FALSE(seen.count(v)) << who << " should not hear " << v;
    };
    check(0, c.live, "live");
    if (c.separated) {
      check(1, c.you, "you");
      check(2, c.layered, "layered");
    }
  }
}

// A spoken "forget" stops the recorder from within the live engine's own
// report: the recorder's callback hands the line to the day record, whose
// forget stops the recording while the engine is still on the stack.
TEST(RecorderTranscribers, ASpokenForgetStopsTheRecorderFromInsideTheEnginesReport) {
  auto script = std::make_shared<FakeSpeechDecoder::Shared>();
  RecorderRig rig;
  rig.make([script] {
    return std::make_shared<PocketsphinxTranscriber>([script] { return FakeSpeechDecoder::open(script); }, nullptr);
  });
  DayMemory day;
  day.setSupportDir(TestEnv::freshDir(QStringLiteral("support")));
  day.setRoot(rig.dir);
  day.isRecording = [&] { return rig.rec->isRecording(); };
  day.stopRecorder = [&] { rig.rec->stop(); };
  day.ownerSaid = [](double, const QString&) { return true; };  // only the microphone records here
  rig.rec->onTranscript = [&](const QString& f, const QString&, double at) {
    if (!f.isEmpty()) day.ingest(f, at, std::nullopt, false);  // as the application does
  };
  rig.rec->setSystemAudioEnabled(false);
  ASSERT_TRUE(rig.rec->start(true, rig.dir, QStringLiteral("64k"), 1));
  ASSERT_TRUE(rig.liveReady());
  script->with([](auto& s) {
    s.utterances = {{QStringLiteral("hey quill forget the last five minutes"), 3},
                    {QStringLiteral("words after the command"), 3}};
  });
  ASSERT_TRUE(TestEnv::waitFor([&] { return !rig.rec->isRecording(); }, 10000));
  ASSERT_EQ(day.forgotten.size(), 1u);
  EXPECT_NEAR(day.forgotten[0].to - day.forgotten[0].from, 300, 0.001);
  EXPECT_FALSE(rig.wiring().liveTranscriber());
  EXPECT_TRUE(rig.wiring().finishStopped());
  day.flushIO();
}

TEST(RecorderTranscribers, SplitTranscribersFollowTheRecorder) {
  RecorderRig rig;
  std::vector<std::shared_ptr<FakeLiveTranscriber>> made;
  rig.make([&made] {
    made.push_back(std::make_shared<FakeLiveTranscriber>());
    return made.back();
  });
  rig.rec->separateVoices = true;
  ASSERT_TRUE(rig.rec->start(true, rig.dir, QStringLiteral("64k"), 1));
  ASSERT_TRUE(TestEnv::waitFor([&] { return made.size() == 3 && made[1]->isReady() && made[2]->isReady(); }));
  made[1]->say(QStringLiteral("mine"));
  EXPECT_EQ(rig.lines, QStringList{QStringLiteral("mine|me")});

  rig.rec->restartYouTranscriber();  // the call-health beat's restart
  ASSERT_TRUE(TestEnv::waitFor([&] { return made.size() == 4 && made[3]->isReady(); }));
  EXPECT_FALSE(made[1]->isRunning());
  made[3]->say(QStringLiteral("still mine"));
  EXPECT_EQ(rig.lines.last(), QStringLiteral("still mine|me"));

  rig.rec->separateVoices = false;  // the call ended: the speaker split stops them
  rig.rec->stopMicTranscription();
  ASSERT_TRUE(TestEnv::waitFor([&] { return !made[3]->isRunning() && !made[2]->isRunning(); }));
  EXPECT_TRUE(made[0]->isRunning());
  rig.rec->stop();
  EXPECT_FALSE(made[0]->isRunning());
  EXPECT_FALSE(rig.transcribers->wiring().liveTranscriber());
}
