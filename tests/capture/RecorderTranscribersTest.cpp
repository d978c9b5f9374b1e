// The recorder's own audio paths feeding the transcriber wiring: speech
// played into the microphone comes out as the recorder's lines.
#include "capture/Recorder.h"
#include "capture/RecorderTranscribers.h"
#include "platform/audio/FakeAudioSystem.h"
#include "platform/speech/FakeLiveTranscriber.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "platform/speech/SpeechFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {
const QString kSentence = QStringLiteral("please remember to call the dentist tomorrow morning");

struct RecorderRig {
  FakeAudioSystem audio;
  MainScheduler scheduler;
  std::unique_ptr<Recorder> rec;
  std::unique_ptr<RecorderTranscribers> transcribers;
  QStringList lines, finals;
  QString dir = TestEnv::freshDir(QStringLiteral("rec"));

  void make(std::vector<float> mic, TranscriberWiring::EngineFactory factory, std::vector<float> call = {}) {
    audio.addSource(QStringLiteral("fake-mic"), std::move(mic));
    audio.addSource(QStringLiteral("fake-sink.monitor"), std::move(call), true);
    rec = std::make_unique<Recorder>(audio, scheduler);
    transcribers = std::make_unique<RecorderTranscribers>(*rec, std::move(factory));
    rec->onLine = [this](const QString& text, const QString& source) { lines << text + QLatin1Char('|') + source; };
    rec->onTranscript = [this](const QString& f, const QString&) {
      if (!f.isEmpty()) finals << f;
    };
  }
  ~RecorderRig() {
    if (rec) rec->stop();
    // The recorder closes the microphone on a pool thread; let it finish
    // before the fake sound server goes.
    TestEnv::waitFor([this] { return audio.openStreams() == 0; }, 2000);
    TestEnv::waitFor([] { return false; }, 100);
    transcribers.reset();
    rec.reset();
  }
};
}  // namespace

TEST(RecorderTranscribers, SpeechIntoTheMicrophoneBecomesARoomLine) {
  const std::vector<float> speech = SpeechFixtures::speak(kSentence, TestEnv::freshDir(), 48000, 0.3, 1.5);
  ASSERT_FALSE(speech.empty());
  RecorderRig rig;
  rig.make(speech, [] {
    PocketsphinxTranscriber::Options options;
    options.decoder.grammarPhrases = {kSentence};
    return std::make_shared<PocketsphinxTranscriber>(options);
  });
  rig.rec->setSystemAudioEnabled(false);  // the microphone mixed into clock silence: room mode
  ASSERT_TRUE(rig.rec->start(true, rig.dir, QStringLiteral("64k"), 1));
  ASSERT_TRUE(TestEnv::waitFor([&] { return !rig.lines.isEmpty(); }, 15000));
  EXPECT_EQ(rig.lines, QStringList{kSentence + QStringLiteral("|room")});
  EXPECT_EQ(rig.finals, QStringList{kSentence});
}

TEST(RecorderTranscribers, CallAudioAloneBecomesACallLine) {
  const std::vector<float> speech = SpeechFixtures::speak(kSentence, TestEnv::freshDir(), 48000, 0.3, 1.5);
  ASSERT_FALSE(speech.empty());
  std::vector<float> stereo;
  for (float x : speech) stereo.insert(stereo.end(), {x, x});
  RecorderRig rig;
  rig.make(
      {},
      [] {
        PocketsphinxTranscriber::Options options;
        options.decoder.grammarPhrases = {kSentence};
        return std::make_shared<PocketsphinxTranscriber>(options);
      },
      stereo);
  ASSERT_TRUE(rig.rec->start(false, rig.dir, QStringLiteral("64k"), 1));  // no microphone
  ASSERT_TRUE(TestEnv::waitFor([&] { return !rig.lines.isEmpty(); }, 15000));
  EXPECT_EQ(rig.lines, QStringList{kSentence + QStringLiteral("|call")});
}

TEST(RecorderTranscribers, SplitTranscribersFollowTheRecorder) {
  RecorderRig rig;
  std::vector<std::shared_ptr<FakeLiveTranscriber>> made;
  rig.make({}, [&made] {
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
