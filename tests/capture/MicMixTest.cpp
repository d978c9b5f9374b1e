/*
 * Checks MicMix, which holds microphone frames in rings and adds them into interleaved call
 * buffers in mix(). It also covers downmix and MicRing's fault reports. append and appendExtra
 * fill per-microphone rings trimmed to a backlog. mix takes at most one ring frame per buffer
 * frame and returns the main and blended microphone samples, with extra microphones joined through
 * an automix.
 */
#include "capture/InputOnlyMic.h"
#include "capture/MicMix.h"

#include <cmath>
#include <optional>
#include <gtest/gtest.h>

namespace {
// clock is declared before book so that it exists when book{clock} is built.
struct Fixture {
  FakeClock clock;
  LevelBook book{clock};
  MicMix mix;
};
}  // namespace

TEST(MicMix, AddsTheMicrophoneToEveryChannelClamped) {
  struct Case {
    float call, mic, want;
  } cases[] = {{0.8f, 0.5f, 1.0f}, {-0.8f, -0.5f, -1.0f}, {0.1f, 0.2f, 0.3f}, {0.0f, -0.25f, -0.25f}};
  for (const auto& c : cases) {
    Fixture f;
    // Four microphone frames meet four stereo frames, so each frame adds the same sample to both
    // channels, clamped to [-1, 1]; 0.8 + 0.5 gives 1.0.
    f.mix.append(std::vector<float>(4, c.mic).data(), 4, 48000);
    std::vector<float> buf(8, c.call);
    auto r = f.mix.mix(buf.data(), buf.size(), 2, f.book, 48000);
    for (float s : buf) EXPECT_FLOAT_EQ(s, c.want) << c.call << " + " << c.mic;
    EXPECT_EQ(r.blend, r.main);  // one microphone: the blend is its samples unchanged
  }
}

TEST(MicMix, OnlyTheUnreadFramesChange) {
  Fixture f;
  std::vector<float> mic(300, 0.25f);
  f.mix.append(mic.data(), mic.size(), 48000);
  std::vector<float> buf(1024 * 2, 0.5f);
  f.mix.mix(buf.data(), buf.size(), 2, f.book, 48000);
  // 300 microphone frames cover 300 stereo frames, which is the first 600 samples.
  for (std::size_t i = 0; i < buf.size(); ++i) EXPECT_FLOAT_EQ(buf[i], i < 600 ? 0.75f : 0.5f) << i;
  EXPECT_EQ(f.mix.unread(), 0u);
}

TEST(MicMix, NothingChangesWithoutChannelsOrMicrophone) {
  Fixture f;
  std::vector<float> buf(10, 0.5f);
  auto r = f.mix.mix(buf.data(), buf.size(), 2, f.book, 48000);  // empty ring
  EXPECT_TRUE(r.blend.empty());
  EXPECT_EQ(buf, std::vector<float>(10, 0.5f));
  f.mix.append(std::vector<float>(5, 0.1f).data(), 5, 48000);
  // With zero channels nothing is consumed: the 5 frames stay unread and head stays 0.
  f.mix.mix(buf.data(), buf.size(), 0, f.book, 48000);  // chans 0
  EXPECT_EQ(buf, std::vector<float>(10, 0.5f));
  EXPECT_EQ(f.mix.unread(), 5u);
  EXPECT_EQ(f.mix.head(), 0u);
}

TEST(MicMix, BacklogKeepsTheNewestSamplesOfItsLength) {
  std::vector<float> twoSeconds(96000);
  for (int i = 0; i < 96000; ++i) twoSeconds[i] = static_cast<float>(i) / 96000.0f;
  struct Case {
    std::optional<double> backlog;  // none: the default
    std::size_t kept;
  } cases[] = {{std::nullopt, 24000}, {1.5, 72000}, {0.5, 24000}};
  for (const auto& c : cases) {
    Fixture f;
    if (c.backlog) f.mix.setBacklogSeconds(*c.backlog);
    // Two long deliveries before anything mixes: both are kept while they fit.
    f.mix.append(twoSeconds.data(), 48000, 48000);
    f.mix.append(twoSeconds.data() + 48000, 48000, 48000);
    EXPECT_EQ(f.mix.unread(), c.kept);
    std::vector<float> buf(1, 0.0f);
    f.mix.mix(buf.data(), 1, 1, f.book, 48000);
    EXPECT_FLOAT_EQ(buf[0], twoSeconds[96000 - c.kept]);  // the oldest of the newest samples
    // Extra rings trim to the same backlog as the main ring.
    f.mix.appendExtra(7, twoSeconds.data(), twoSeconds.size(), 48000);
    EXPECT_EQ(f.mix.extraUnread(7), c.kept);
  }
}

TEST(MicMix, RingStaysBoundedWhenNothingMixes) {
  Fixture f;
  std::vector<float> chunk(4096, 0.1f);
  for (int i = 0; i < 1000; ++i) f.mix.append(chunk.data(), chunk.size(), 48000);
  // 1000 unmixed chunks may exceed the 24000-frame backlog only by 8192 + 4096 samples.
  EXPECT_LE(f.mix.size(), 24000u + 8192u + 4096u);
}

TEST(MicMix, ConsumedPrefixIsCompacted) {
  Fixture f;
  std::vector<float> mic(10000, 0.1f);
  f.mix.append(mic.data(), mic.size(), 48000);
  std::vector<float> buf(9000, 0.0f);
  // Mixing 9000 of 10000 frames erases the consumed prefix, leaving head 0 and 1000 frames.
  f.mix.mix(buf.data(), buf.size(), 1, f.book, 48000);
  EXPECT_EQ(f.mix.head(), 0u);
  EXPECT_EQ(f.mix.size(), 1000u);
}

TEST(Downmix, AveragesFramesAndDropsAPartialOne) {
  const float st[] = {1, 0, 0.5f, 0.5f, -1};
  // Five samples in two channels make two frames, (1+0)/2 and (0.5+0.5)/2, and the lone -1 is
  // dropped.
  EXPECT_EQ(downmix(st, 5, 2), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(downmix(st, 3, 1), (std::vector<float>{1, 0, 0.5f}));
}

TEST(MicRing, Faults) {
  std::vector<float> slice(100, 0.5f);
  struct Case {
    const char* name;
    std::function<void(MicRing&)> feed;
    long long dropped;
    std::optional<QString> report;
    std::size_t delivered;
  } cases[] = {
      {"ring full", [&](MicRing& r) { for (int i = 0; i < 33; ++i) r.render(slice.data(), slice.size()); }, 1,
       std::nullopt, 32},
      {"slice larger than a buffer",
       [&](MicRing& r) {
         std::vector<float> big(9000);
         r.render(big.data(), big.size());
       },
       1, QString("a buffer larger than the ring holds"), 0},
      {"24 failed reads", [&](MicRing& r) { for (int i = 0; i < 24; ++i) r.render(nullptr, 0); }, 24,
       QString("the input stopped rendering"), 0},
      {"23 failed reads then a good one",
       [&](MicRing& r) {
         for (int i = 0; i < 23; ++i) r.render(nullptr, 0);
         r.render(slice.data(), slice.size());
         r.render(nullptr, 0);
       },
       24, std::nullopt, 1},
      {"a hole is a slice of silence", [&](MicRing& r) { r.render(nullptr, 100); }, 0, std::nullopt, 1},
  };
  // Slices are 100 samples in an 8192-sample ring. 32 slices fit and the 33rd drops. A 9000-sample
  // slice drops with a report. 24 consecutive failed reads report a stopped input, unless a good
  // read breaks the run. A null read of nonzero length delivers silence without a drop.
  for (const auto& c : cases) {
    MicRing ring(8192);
    c.feed(ring);
    std::size_t delivered = 0;
    auto report = ring.drain([&](const float* s, std::size_t n) {
      EXPECT_EQ(n, 100u);
      EXPECT_TRUE(s[0] == 0.5f || s[0] == 0.0f);
      ++delivered;
    });
    EXPECT_EQ(ring.dropped(), c.dropped) << c.name;
    EXPECT_EQ(report, c.report) << c.name;
    EXPECT_EQ(delivered, c.delivered) << c.name;
    // One report per ring.
    EXPECT_EQ(ring.drain([](const float*, std::size_t) {}), std::nullopt) << c.name;
  }
}

TEST(MicMix, ExtraMicrophonesJoinTheBlendThroughTheAutomix) {
  Fixture f;
  // Only an extra microphone heard anything: it comes in at its own level.
  std::vector<float> extra(200, 0.4f);
  f.mix.appendExtra(7, extra.data(), extra.size(), 48000);
  std::vector<float> buf(100 * 2, 0.0f);
  auto r = f.mix.mix(buf.data(), buf.size(), 2, f.book, 48000);
  EXPECT_TRUE(r.main.empty());
  ASSERT_EQ(r.blend.size(), 100u);
  EXPECT_EQ(f.mix.extraUnread(7), 100u) << "one buffer's frames taken";
  // buf[198] is the left channel of the last of 100 stereo frames, so the extra microphone reached
  // the buffer's end at its own 0.4.
  EXPECT_NEAR(buf[198], 0.4f, 0.01f);

  // The same voice on both: not doubled.
  f.mix.clearExtras();
  for (int i = 0; i < 40; ++i) {
    std::vector<float> voice(480);
    for (std::size_t j = 0; j < voice.size(); ++j) voice[j] = 0.3f * std::sin(0.05f * float(i * 480 + j));
    f.mix.append(voice.data(), voice.size(), 48000);
    f.mix.appendExtra(7, voice.data(), voice.size(), 48000);
    std::vector<float> out(480, 0.0f);
    r = f.mix.mix(out.data(), out.size(), 1, f.book, 48000);
    // By the 40th buffer the automix has settled, and two identical voices come out as one, not
    // doubled.
    if (i == 39)
      for (std::size_t j = 0; j < out.size(); ++j) EXPECT_NEAR(out[j], voice[j], 0.01f) << j;
  }
  // An extra ring keeps only the newest half second; clearing drops it.
  std::vector<float> second(48000, 0.1f);
  f.mix.appendExtra(9, second.data(), second.size(), 48000);
  // Half a second at 48 kHz keeps 24000 of the 48000 frames.
  EXPECT_EQ(f.mix.extraUnread(9), 24000u);
  f.mix.clearExtras();
  EXPECT_EQ(f.mix.extraUnread(9), 0u);
}
