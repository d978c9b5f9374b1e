// The request logic of the on-device engine, with a scripted decoder and an
// injected clock: nothing here waits for real seconds of speech.
#include "core/Scheduler.h"
#include "platform/speech/FakeSpeechDecoder.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using Update = std::pair<QString, QString>;  // final, volatile

class PocketsphinxTranscriberTest : public ::testing::Test {
 protected:
  void SetUp() override { make(PocketsphinxTranscriber::defaultMaxQueuedSeconds); }

  void make(double maxQueued) {
    engine.reset();
    engine = std::make_unique<PocketsphinxTranscriber>(
        [this] { return FakeSpeechDecoder::open(script, refuse); }, &scheduler, maxQueued);
    engine->setOnUpdate([this](const QString& f, const QString& v) { updates.emplace_back(f, v); });
    engine->setOnStatus([this](const QString& line) { statuses << line; });
  }
  void startReady() {
    engine->start(QStringLiteral("en-US"));
    ASSERT_TRUE(TestEnv::waitFor([this] { return engine->isReady(); }));
  }
  // Feeds silence at the capture rate in 20 ms blocks.
  void feed(double seconds) {
    const std::vector<float> block(960, 0.0f);
    for (int i = 0; i < static_cast<int>(seconds / 0.02 + 0.5); ++i) engine->feedMono(block.data(), block.size(), 48000);
  }
  std::size_t decoded() { return script->with([](auto& s) { return s.samples; }); }
  void setPartial(const QString& text) { script->with([&](auto& s) { s.partial = text; }); }
  bool waitUpdates(std::size_t n, int ms = 3000) {
    return TestEnv::waitFor([&] { return updates.size() >= n; }, ms);
  }

  FakeClock clock;
  FakeScheduler scheduler{clock};
  std::shared_ptr<FakeSpeechDecoder::Shared> script = std::make_shared<FakeSpeechDecoder::Shared>();
  std::unique_ptr<PocketsphinxTranscriber> engine;
  std::vector<Update> updates;
  QStringList statuses;
  QString refuse;  // the decoder's setup fails with this reason
};
}  // namespace

TEST_F(PocketsphinxTranscriberTest, PartialUnchangedForPauseBecomesFinal) {
  startReady();
  EXPECT_EQ(statuses, QStringList{QString()});
  setPartial(QStringLiteral("  hello there\t"));
  feed(0.2);
  feed(0.2);  // the same guess again is not reported twice
  ASSERT_TRUE(waitUpdates(1));
  scheduler.advance(1.2);
  EXPECT_FALSE(waitUpdates(2, 200));
  scheduler.advance(0.5);  // the check at 1.6 s
  ASSERT_TRUE(waitUpdates(2));
  EXPECT_EQ(updates, (std::vector<Update>{{{}, QStringLiteral("hello there")}, {QStringLiteral("hello there"), {}}}));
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
  EXPECT_EQ(updates[1], (Update{QStringLiteral("good morning everyone"), {}}));
  script->with([](auto& s) {
    s.partial = QStringLiteral("next phrase");
    s.finalText.reset();
  });
  feed(0.2);
  ASSERT_TRUE(waitUpdates(3));
  EXPECT_EQ(updates[2], (Update{{}, QStringLiteral("next phrase")}));
}

TEST_F(PocketsphinxTranscriberTest, ErrorAfterPartialGivesThePartialAsFinal) {
  startReady();
  setPartial(QStringLiteral("remember the milk"));
  feed(0.2);
  ASSERT_TRUE(waitUpdates(1));
  script->with([](auto& s) { s.failNextStep = true; });
  feed(0.2);
  ASSERT_TRUE(waitUpdates(2));
  EXPECT_EQ(updates[1], (Update{QStringLiteral("remember the milk"), {}}));
}

TEST_F(PocketsphinxTranscriberTest, ResultOfAnOlderGenerationIsIgnored) {
  startReady();
  setPartial(QStringLiteral("stale words"));
  feed(0.2);
  // The worker has posted its guess, but the main loop has not run it yet.
  for (int i = 0; i < 500 && decoded() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  engine->stop();
  engine->start(QStringLiteral("en-US"));
  ASSERT_TRUE(TestEnv::waitFor([this] { return engine->isReady(); }));
  TestEnv::waitFor([] { return false; }, 100);
  EXPECT_TRUE(updates.empty());
}

TEST_F(PocketsphinxTranscriberTest, StopDropsThePhraseInProgress) {
  startReady();
  setPartial(QStringLiteral("half a thought"));
  feed(0.2);
  ASSERT_TRUE(waitUpdates(1));
  engine->stop();
  EXPECT_EQ(scheduler.pending(), 0u);  // the pause check is gone
  scheduler.advance(5);
  EXPECT_FALSE(waitUpdates(2, 200));
  EXPECT_FALSE(engine->isRunning());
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
