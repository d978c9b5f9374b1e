// The phrase logic of the on-device engine, with a scripted decoder and an
// injected clock: nothing here waits for real seconds of speech.
#include "core/Clock.h"
#include "platform/speech/FakeSpeechDecoder.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {
struct Update {
  QString finalText, volatileText;
  double heardAt = 0;
  bool operator==(const Update& o) const { return finalText == o.finalText && volatileText == o.volatileText; }
};
std::ostream& operator<<(std::ostream& os, const Update& u) {
  return os << '{' << u.finalText.toStdString() << '|' << u.volatileText.toStdString() << '}';
}
Update fin(const char* text) { return {QString::fromUtf8(text), {}}; }
Update vol(const char* text) { return {{}, QString::fromUtf8(text)}; }

class PocketsphinxTranscriberTest : public ::testing::Test {
 protected:
  void SetUp() override { make(PocketsphinxTranscriber::defaultMaxQueuedSeconds); }

  void make(double maxQueued) {
    engine.reset();
    engine = std::make_shared<PocketsphinxTranscriber>(
        [this] { return FakeSpeechDecoder::open(script, refuse); }, &clock, maxQueued);
    engine->setOnUpdate(
        [this](const QString& f, const QString& v, double at) { updates.push_back({f, v, at}); });
    engine->setOnStatus([this](const QString& line) { statuses << line; });
  }
  void startReady() {
    engine->start(QStringLiteral("en-US"));
    ASSERT_TRUE(TestEnv::waitFor([this] { return engine->isReady(); }));
  }
  // Feeds `value` at the capture rate in 20 ms blocks.
  void feed(double seconds, float value = 0.0f) {
    const std::vector<float> block(960, value);
    for (int i = 0; i < static_cast<int>(seconds / 0.02 + 0.5); ++i) engine->feedMono(block.data(), block.size(), 48000);
  }
  // A 300 Hz tone at `amplitude`: loud speech to the level watch.
  void feedTone(double seconds, float amplitude = 0.3f) {
    std::vector<float> block(960);
    for (int i = 0; i < static_cast<int>(seconds / 0.02 + 0.5); ++i) {
      for (std::size_t k = 0; k < block.size(); ++k)
        block[k] = amplitude * static_cast<float>(std::sin(2 * M_PI * 300 * (toneAt++) / 48000.0));
      engine->feedMono(block.data(), block.size(), 48000);
    }
  }
  std::size_t decoded() { return script->with([](auto& s) { return s.samples; }); }
  // Waits, without turning the main loop, for the worker.
  bool onWorker(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void setPartial(const QString& text) { script->with([&](auto& s) { s.partial = text; }); }
  bool waitUpdates(std::size_t n, int ms = 3000) {
    return TestEnv::waitFor([&] { return updates.size() >= n; }, ms);
  }
  std::vector<Update> finals() const {
    std::vector<Update> out;
    for (const Update& u : updates)
      if (!u.finalText.isEmpty()) out.push_back(u);
    return out;
  }

  FakeClock clock;
  std::shared_ptr<FakeSpeechDecoder::Shared> script = std::make_shared<FakeSpeechDecoder::Shared>();
  std::shared_ptr<PocketsphinxTranscriber> engine;
  std::vector<Update> updates;
  QStringList statuses;
  QString refuse;  // the decoder's setup fails with this reason
  long long toneAt = 0;
};
}  // namespace

// The pause is counted in audio: however late the decoder runs, a phrase
// ends when its guess has stood still for 1.6 s of what it heard, once the
// talk has stopped; a guess that stands still while the talk goes on is no
// pause.
TEST_F(PocketsphinxTranscriberTest, PartialUnchangedForPauseBecomesFinal) {
  startReady();
  EXPECT_EQ(statuses, QStringList{QString()});
  setPartial(QStringLiteral("  hello there\t"));
  script->hold();
  feedTone(2);  // the guess, then the same guess again, not reported twice
  clock.advance(10);  // the decoder lags far behind the clock
  script->release();
  ASSERT_TRUE(onWorker([this] { return decoded() >= 16000 * 1.9; }));
  TestEnv::waitFor([] { return false; }, 100);
  EXPECT_EQ(updates, std::vector<Update>{vol("hello there")});
  feed(0.4);
  ASSERT_TRUE(waitUpdates(2));
  EXPECT_EQ(updates, (std::vector<Update>{vol("hello there"), fin("hello there")}));
  EXPECT_EQ(script->with([](auto& s) { return s.ends; }), 1);
}

TEST_F(PocketsphinxTranscriberTest, DecoderEndOfSpeechGivesItsFinalAndOpensTheNextRequest) {
  startReady();
  script->with([](auto& s) {
    s.partial = QStringLiteral("good morning");
    s.finalText = QStringLiteral("good morning everyone ");
    s.endSpeechNextStep = true;
  });
  feed(0.2);
  ASSERT_TRUE(waitUpdates(2));
  EXPECT_EQ(updates[1], fin("good morning everyone"));
  script->with([](auto& s) {
    s.partial = QStringLiteral("next phrase");
    s.finalText.reset();
  });
  feed(0.2);
  ASSERT_TRUE(waitUpdates(3));
  EXPECT_EQ(updates[2], vol("next phrase"));
}

TEST_F(PocketsphinxTranscriberTest, ErrorAfterPartialGivesThePartialAsFinal) {
  startReady();
  setPartial(QStringLiteral("remember the milk"));
  feed(0.2);
  ASSERT_TRUE(waitUpdates(1));
  script->with([](auto& s) { s.failNextStep = true; });
  feed(0.2);
  ASSERT_TRUE(waitUpdates(2));
  EXPECT_EQ(updates[1], fin("remember the milk"));
}

// The worker ends utterances by itself and may be several ahead of the main
// thread; the main thread's acknowledgement of an old one must not restart
// the decoder under the one in progress.
TEST_F(PocketsphinxTranscriberTest, AWorkerAheadOfTheMainThreadLosesNoUtterance) {
  startReady();
  script->with([](auto& s) {
    s.utterances = {{QStringLiteral("alpha"), 1}, {QStringLiteral("bravo"), 1}, {QStringLiteral("charlie"), 2}};
  });
  feed(0.12);
  ASSERT_TRUE(onWorker([this] { return script->steps() == 1; }));  // alpha ended
  script->hold();
  feed(0.1);  // bravo waits in the held worker
  ASSERT_TRUE(onWorker([this] { return script->steps() == 2; }));
  ASSERT_TRUE(waitUpdates(2));  // only now the main thread takes alpha in
  feed(0.3);                    // charlie
  script->release();
  ASSERT_TRUE(TestEnv::waitFor([this] { return finals().size() >= 3; }, 3000));
  EXPECT_EQ(finals(), (std::vector<Update>{fin("alpha"), fin("bravo"), fin("charlie")}));
}

// What was said before the stop is not lost: complete phrases queued behind
// a busy decoder, and the phrase in progress, all arrive as final text.
TEST_F(PocketsphinxTranscriberTest, StopReportsWhatWasQueuedAndThePhraseInProgress) {
  startReady();
  script->with([](auto& s) {
    for (const char* word : {"one", "two", "three", "four", "five"}) s.utterances.push_back({QString::fromUtf8(word), 2});
    s.partial = QStringLiteral("and a half");
  });
  script->hold();
  feed(1.3);
  engine->stop();
  EXPECT_FALSE(engine->isRunning());
  feed(0.2);  // after the stop: not taken
  script->release();
  ASSERT_TRUE(TestEnv::waitFor([this] { return finals().size() >= 6; }));
  EXPECT_EQ(finals(), (std::vector<Update>{fin("one"), fin("two"), fin("three"), fin("four"), fin("five"),
                                           fin("and a half")}));
  for (const Update& u : updates) EXPECT_TRUE(u.volatileText.isEmpty()) << "no guesses after the stop";
  EXPECT_NEAR(static_cast<double>(decoded()), 20800, 20);  // all of the 1.3 s, at 16 kHz
}

TEST_F(PocketsphinxTranscriberTest, AStoppedEngineIsReleasedOnlyOnceItHasReported) {
  startReady();
  setPartial(QStringLiteral("last words"));
  feed(0.2);
  ASSERT_TRUE(waitUpdates(1));
  std::weak_ptr<PocketsphinxTranscriber> weak = engine;
  engine->stop();
  engine.reset();  // the owner lets go at once
  EXPECT_FALSE(weak.expired());
  ASSERT_TRUE(TestEnv::waitFor([&] { return weak.expired(); }));
  EXPECT_EQ(finals(), std::vector<Update>{fin("last words")});
}

TEST_F(PocketsphinxTranscriberTest, AFinalCarriesTheTimeItsAudioEnded) {
  startReady();
  script->with([](auto& s) { s.utterances = {{QStringLiteral("hello there"), 2}}; });
  script->hold();
  const double spokenAt = clock.now();
  feed(0.3);
  clock.advance(20);  // the decoder is 20 s behind when it reports
  script->release();
  ASSERT_TRUE(TestEnv::waitFor([this] { return !finals().empty(); }));
  EXPECT_NEAR(finals().front().heardAt, spokenAt, 0.001);
}

// Someone who talks on without a pause still gets lines: a phrase past 20 s
// ends at the next short dip in level, and one with no dip at all at 30 s.
TEST_F(PocketsphinxTranscriberTest, ALongPhraseEndsAtTheNextDipAfterTwentySeconds) {
  startReady();
  script->with([](auto& s) {
    s.partial = QStringLiteral("talking");
    s.talking = true;
  });
  feedTone(12);
  feed(0.1);  // a dip before 20 s: the phrase goes on
  feedTone(9);
  ASSERT_TRUE(onWorker([this] { return decoded() >= 16000 * 21; }));
  TestEnv::waitFor([] { return false; }, 100);
  EXPECT_TRUE(finals().empty());
  feed(0.1);
  feedTone(0.5);
  ASSERT_TRUE(TestEnv::waitFor([this] { return finals().size() == 1; }));
  feedTone(31);  // no dip at all
  ASSERT_TRUE(TestEnv::waitFor([this] { return finals().size() == 2; }, 10000));
  EXPECT_TRUE(finals().back().finalText.startsWith(QStringLiteral("talking on on")));
}

TEST_F(PocketsphinxTranscriberTest, FailedSetupReportsUnavailableAndNotReady) {
  refuse = QStringLiteral("speech model missing");
  engine->start(QStringLiteral("en-US"));
  ASSERT_TRUE(TestEnv::waitFor([this] { return !statuses.isEmpty(); }));
  EXPECT_EQ(statuses, QStringList{LiveSpeech::kUnavailable});
  EXPECT_FALSE(engine->isRunning());
  EXPECT_FALSE(engine->isReady());
  refuse.clear();
  startReady();  // a later start tries again
}

TEST_F(PocketsphinxTranscriberTest, SlowDecoderDropsAudioPastTheQueueBound) {
  make(0.5);
  startReady();
  feed(0.2);
  const std::vector<float> second(48000, 0.0f);
  engine->feedMono(second.data(), second.size(), 48000);  // over the bound: dropped at once
  feed(0.2);
  // Decoded in 100 ms steps: the 0.4 s accepted, never the dropped second.
  ASSERT_TRUE(TestEnv::waitFor([this] { return decoded() >= 4800; }));
  TestEnv::waitFor([] { return false; }, 100);
  EXPECT_LE(decoded(), 6400u);
}
