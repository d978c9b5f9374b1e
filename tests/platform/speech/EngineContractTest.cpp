// What every live engine promises, run against the scripted fake and the
// pocketsphinx engine alike.
#include "core/Scheduler.h"
#include "platform/speech/FakeLiveTranscriber.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "platform/speech/SpeechFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// One engine under test, a probe for whether it took in any real audio, and a count of the update
// callbacks it has made.
struct Engine {
  std::unique_ptr<LiveTranscribing> engine;
  std::function<bool()> heardAnything;
  int updates = 0;
};

using MakeEngine = std::function<std::unique_ptr<Engine>()>;

// The probe looks for any non-zero sample among those the fake received. It keeps a raw pointer,
// which stays valid because e->engine owns the fake for as long as e lives.
std::unique_ptr<Engine> makeFake() {
  auto e = std::make_unique<Engine>();
  auto fake = std::make_unique<FakeLiveTranscriber>();
  FakeLiveTranscriber* raw = fake.get();
  e->heardAnything = [raw] {
    const auto heard = raw->heard();
    return std::any_of(heard.begin(), heard.end(), [](float x) { return x != 0.0f; });
  };
  e->engine = std::move(fake);
  return e;
}

// The real engine's input cannot be inspected, so the probe counts updates instead. raw stays
// valid because the Engine lives on the heap behind its unique_ptr.
std::unique_ptr<Engine> makePocketsphinx() {
  auto e = std::make_unique<Engine>();
  e->engine = std::make_unique<PocketsphinxTranscriber>();
  Engine* raw = e.get();
  e->heardAnything = [raw] { return raw->updates > 0; };
  return e;
}

class EngineContract : public ::testing::TestWithParam<MakeEngine> {
 protected:
  void SetUp() override {
    e = GetParam()();
    // Every update bumps e->updates, which is what makePocketsphinx's probe reads.
    e->engine->setOnUpdate([this](const QString&, const QString&, double) { ++e->updates; });
    e->engine->setOnStatus([this](const QString& line) { statuses << line; });
  }
  std::unique_ptr<Engine> e;
  QStringList statuses;
};
}  // namespace

TEST_P(EngineContract, StopWhileIdleAndSecondStartDoNothing) {
  LiveTranscribing& engine = *e->engine;
  engine.stop();
  EXPECT_FALSE(engine.isRunning());
  engine.start(QStringLiteral("en-US"));
  engine.start(QStringLiteral("en-US"));
  EXPECT_TRUE(engine.isRunning());
  ASSERT_TRUE(TestEnv::waitFor([&] { return engine.isReady(); }, 60000));
  TestEnv::waitFor([] { return false; }, 100);
  // Exactly one status line, and it is empty: the second start did no second setup.
  EXPECT_EQ(statuses, QStringList{QString()});  // one setup, one cleared status line
  engine.stop();
  engine.stop();
  EXPECT_FALSE(engine.isRunning());
  EXPECT_FALSE(engine.isReady());
}

TEST_P(EngineContract, AudioFedBeforeReadyIsDropped) {
  LiveTranscribing& engine = *e->engine;
  const std::vector<float> speech =
      SpeechFixtures::speak(QStringLiteral("hello there how are you today"), TestEnv::freshDir());
  ASSERT_FALSE(speech.empty());
  engine.start(QStringLiteral("en-US"));
  // The whole sentence goes in right after start, before the engine is ready, in 20 ms blocks at
  // 48 kHz.
  for (std::size_t at = 0; at < speech.size(); at += 960)
    engine.feedMono(speech.data() + at, std::min<std::size_t>(960, speech.size() - at), 48000);
  // A zero-length block must be accepted without effect.
  engine.feedMono(speech.data(), 0, 48000);
  ASSERT_TRUE(TestEnv::waitFor([&] { return engine.isReady(); }, 60000));
  const std::vector<float> quiet(48000, 0.0f);
  engine.feedMono(quiet.data(), quiet.size(), 48000);
  TestEnv::waitFor([] { return false; }, 1500);
  // Only zeros were fed after ready. The fake must therefore have received no non-zero sample, and
  // pocketsphinx must have made no update.
  EXPECT_FALSE(e->heardAnything());
  engine.stop();
}

// Test names follow the order of Values: index 0 is makeFake, index 1 is makePocketsphinx.
INSTANTIATE_TEST_SUITE_P(Engines, EngineContract, ::testing::Values(MakeEngine(makeFake), MakeEngine(makePocketsphinx)),
                         [](const auto& info) { return info.index == 0 ? std::string("Fake") : std::string("Pocketsphinx"); });
