// The recorder's live-text callbacks through the running delegate into the
// real layered baseline and microphone hold, and from there to the day record.
#include "app/Harness.h"
#include "app/RecorderCapture.h"
#include "platform/audio/FakeAudioSystem.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {
struct Live {
  FakeAudioSystem audio;
  MainScheduler timers;
  Recorder recorder{audio, timers};
  RecorderCapture capture{recorder, audio, nullptr};
  Harness h{{}, nullptr, nullptr, &capture, nullptr};
  Live() { h.launch(); }

  // The call audio talking loudly for the last `seconds` (on the delegate's uptime clock).
  void callTalks(int seconds) {
    std::vector<float> loud(4800);
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = 0.3f * static_cast<float>(std::sin(0.05 * i));
    const double now = h.clock.uptime();
    for (int s = seconds; s >= -1; --s) recorder.levels.note("sys", loud, 0, now - s);
  }
};
}  // namespace

TEST(LiveText, AWordOnlyTheLayeredTranscriberHeardReachesTheDaySixSecondsLater) {
  Live l;
  l.recorder.onSplitHeard("call", "we closed the two villas last week", "", l.h.clock.now());
  l.recorder.onLayeredFinal("we closed the two villas last week", l.h.clock.now());
  l.recorder.onLayeredFinal("I don't think the bank signs before Friday", l.h.clock.now());
  l.h.ticks(5);
  EXPECT_TRUE(l.h.day.ingested.empty());
  l.h.ticks(1);
  ASSERT_EQ(l.h.day.ingested.size(), 1u);
  EXPECT_EQ(l.h.day.ingested[0].text, "I don't think the bank signs before Friday");
  EXPECT_TRUE(l.h.day.ingested[0].layered);
  EXPECT_EQ(l.h.day.ingested[0].who, std::nullopt);
  // "don't" counts as two word tokens, as the layered check counts them.
  EXPECT_TRUE(l.h.logged("Quillon: layered transcript: wrote 9 word(s) neither split transcriber had (unlabeled)"));
}

TEST(LiveText, TheMicrophoneHearingTheCallLeavesThoseWordsToTheOtherSide) {
  Live l;
  l.callTalks(10);
  l.recorder.onSplitHeard("call", "we signed the lease on friday", "", l.h.clock.now());
  l.recorder.onMicFinal("yes absolutely let's do that we signed the lease on friday", l.h.clock.now());
  TestEnv::waitFor([] { return false; }, 100);  // the microphone's phrase hops to the main thread
  EXPECT_TRUE(l.h.day.ingested.empty()) << "held while the call audio talks";
  l.h.ticks(4);
  ASSERT_EQ(l.h.day.ingested.size(), 1u);
  EXPECT_EQ(l.h.day.ingested[0].text, "yes absolutely let's do that");
  EXPECT_EQ(l.h.day.ingested[0].who, "You");
  EXPECT_TRUE(l.h.logged("Quillon: call labels: 6 word(s) the microphone heard were the call audio's, left under "
                         "the other side"));

  // With the call audio quiet the owner's words go through at once.
  Live quiet;
  quiet.recorder.onMicFinal("I think the numbers look fine", quiet.h.clock.now());
  ASSERT_TRUE(TestEnv::waitFor([&] { return quiet.h.day.ingested.size() == 1; }));
  EXPECT_EQ(quiet.h.day.ingested[0].who, "You");
}
