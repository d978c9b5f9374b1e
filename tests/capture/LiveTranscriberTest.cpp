/*
 * Checks that LiveTranscriber picks the Pocketsphinx engine by default. Given a fake engine, it
 * must hand over callbacks, locale, audio and stop without changing them, except for the stereo
 * downmix shown here.
 */
#include "capture/LiveTranscriber.h"
#include "platform/speech/FakeLiveTranscriber.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(LiveTranscriber, PicksTheOnDeviceEngine) {
  LiveTranscriber transcriber;
  EXPECT_NE(dynamic_cast<PocketsphinxTranscriber*>(transcriber.engine().get()), nullptr);
  EXPECT_FALSE(transcriber.isRunning());
}

TEST(LiveTranscriber, ForwardsEverythingToItsEngine) {
  auto fake = std::make_shared<FakeLiveTranscriber>();
  LiveTranscriber transcriber(fake);
  QStringList heard, statuses;
  transcriber.setOnUpdate([&](const QString& f, const QString& v, double) { heard << f + QLatin1Char('|') + v; });
  transcriber.setOnStatus([&](const QString& line) { statuses << line; });
  EXPECT_TRUE(static_cast<bool>(fake->onUpdate()));  // set on the engine, read back through the facade
  EXPECT_TRUE(static_cast<bool>(transcriber.onStatus()));

  transcriber.start(QStringLiteral("en-GB"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return transcriber.isReady(); }));
  EXPECT_EQ(fake->localeId, QStringLiteral("en-GB"));
  const float samples[] = {0.25f, -0.25f};
  transcriber.feedMono(samples, 2, 48000);
  const float stereo[] = {0.5f, 0.0f};
  // A single stereo frame of 0.5 and 0.0 reaches the engine as its mono average, 0.25, after the
  // two mono samples.
  transcriber.feed(PcmView{stereo, 1, 2, 48000});
  EXPECT_EQ(fake->heard(), (std::vector<float>{0.25f, -0.25f, 0.25f}));

  fake->say(QStringLiteral(" done "));
  // The fake's utterance arrives trimmed to "done", with an empty second field.
  EXPECT_EQ(heard, QStringList{QStringLiteral("done|")});
  EXPECT_EQ(statuses, QStringList{QString()});
  transcriber.stop();
  EXPECT_FALSE(fake->isRunning());
}
