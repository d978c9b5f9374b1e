#include "capture/Automix.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
std::vector<float> tone(float amplitude, std::size_t n, std::size_t from = 0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = amplitude * std::sin(2 * 3.14159265f * 440 * (from + i) / 48000.0f);
  return v;
}
float rms(const std::vector<float>& v) {
  double s = 0;
  for (float x : v) s += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(s / static_cast<double>(v.size())));
}
}  // namespace

TEST(Automix, OneSourcePassesThroughPaddedWithSilence) {
  Automix mix;
  const std::vector<float> one = tone(0.3f, 300);
  const std::vector<float> out = mix.mix({one}, 480);
  ASSERT_EQ(out.size(), 480u);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 300, out.end(), [](float s) { return s == 0; }));
  EXPECT_TRUE(mix.energy.empty()) << "one microphone touches no energy";
  EXPECT_EQ(mix.mix({}, 5), std::vector<float>(5, 0.0f));
}

TEST(Automix, TheNearMicCarriesTheVoiceAtItsOwnLevelNotTheSum) {
  Automix mix;
  std::vector<float> last;
  for (std::size_t block = 0; block < 20; ++block) {
    const std::size_t from = block * 2400;
    last = mix.mix({tone(0.5f, 2400, from), tone(0.05f, 2400, from)}, 2400);
  }
  const float near = rms(tone(0.5f, 2400));
  EXPECT_NEAR(rms(last), near, near * 0.05f) << "not 0.55 of the sum";

  // An empty source beside another counts as silence; the output is full length.
  const std::vector<float> out = mix.mix({tone(0.5f, 100), {}}, 200);
  EXPECT_EQ(out.size(), 200u);
  EXPECT_EQ(mix.energy.size(), 2u);
  // A changed number of sources starts afresh.
  mix.mix({tone(0.5f, 10), tone(0.5f, 10), tone(0.5f, 10)}, 10);
  EXPECT_EQ(mix.energy.size(), 3u);
  Automix fresh;
  fresh.mix({tone(0.5f, 10), tone(0.5f, 10), tone(0.5f, 10)}, 10);
  EXPECT_EQ(mix.energy, fresh.energy) << "the old energies were dropped";
}
