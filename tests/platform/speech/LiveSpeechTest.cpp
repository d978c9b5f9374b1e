/*
 * Tests the pure helpers of LiveSpeech and the Resampler. trimmed must strip Unicode spaces but
 * keep line ends, and bestLocale must pick the requested locale, then English, then the first
 * supported one. downmix must average interleaved channels. The Resampler must pass a 1 kHz tone
 * and remove an 11 kHz one when going from 48 kHz to 16 kHz, with output that does not depend on
 * block size.
 */
#include "platform/speech/LiveTranscribing.h"
#include "platform/speech/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(LiveSpeech, TrimsSpacesAndTabsButNotLineEnds) {
  const struct {
    QString in, out;
  } cases[] = {
      {QStringLiteral("  hello there\t"), QStringLiteral("hello there")},
      {QString(QChar(0x00A0)) + QStringLiteral("hi") + QChar(0x2003), QStringLiteral("hi")},
      {QStringLiteral("\nline\n"), QStringLiteral("\nline\n")},
      {QStringLiteral(" \t "), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(LiveSpeech::trimmed(c.in), c.out) << c.in.toStdString();
}

TEST(LiveSpeech, BestLocalePrefersRequestThenEnglishThenFirst) {
  const struct {
    QString requested;
    QStringList supported;
    QString expected;
  } cases[] = {
      {QStringLiteral("fr-FR"), {}, QStringLiteral("en-US")},
      {QStringLiteral("en_GB"), {QStringLiteral("en-US"), QStringLiteral("en-GB")}, QStringLiteral("en_GB")},
      {QStringLiteral("de-DE"), {QStringLiteral("fr-FR"), QStringLiteral("en-AU")}, QStringLiteral("en-AU")},
      {QStringLiteral("de-DE"), {QStringLiteral("fr-FR"), QStringLiteral("es-ES")}, QStringLiteral("fr-FR")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LiveSpeech::bestLocale(c.requested, c.supported), c.expected) << c.requested.toStdString();
}

TEST(LiveSpeech, DownmixAveragesChannels) {
  const float stereo[] = {1.0f, 0.0f, 0.5f, -0.5f, -1.0f, -1.0f};
  // Three frames of two interleaved channels: (1+0)/2 = 0.5, (0.5−0.5)/2 = 0 and (−1−1)/2 = −1.
  const auto mono = LiveSpeech::downmix(PcmView{stereo, 3, 2, 48000});
  ASSERT_EQ(mono.size(), 3u);
  EXPECT_FLOAT_EQ(mono[0], 0.5f);
  EXPECT_FLOAT_EQ(mono[1], 0.0f);
  EXPECT_FLOAT_EQ(mono[2], -1.0f);
}

namespace {
std::vector<float> tone(double hz, double rate, std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / rate));
  return v;
}
// Root mean square from index from to the end; from must be below v.size(), or the division is by
// zero.
double rms(const std::vector<float>& v, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < v.size(); ++i) sum += v[i] * v[i];
  return std::sqrt(sum / static_cast<double>(v.size() - from));
}
}  // namespace

TEST(Resampler, KeepsSpeechBandAndRemovesWhatWouldAlias) {
  const auto low = tone(1000, 48000, 48000), high = tone(11000, 48000, 48000);
  std::vector<float> outLow, outHigh;
  Resampler a(48000, 16000), b(48000, 16000);
  a.process(low.data(), low.size(), outLow);
  b.process(high.data(), high.size(), outHigh);
  // One second in at 48 kHz should give about one second out at 16 kHz.
  EXPECT_NEAR(static_cast<double>(outLow.size()), 16000, 20);
  // A sine of amplitude 0.5 has RMS 0.5/√2 ≈ 0.354. The first 200 output samples are skipped so
  // the filter's start-up does not count.
  EXPECT_NEAR(rms(outLow, 200), 0.5 / std::sqrt(2.0), 0.01);  // passband kept
  // 11 kHz is above the 8 kHz Nyquist limit of 16 kHz, so it must be filtered out, not folded
  // back.
  EXPECT_LT(rms(outHigh, 200), 0.01);                         // 11 kHz cannot exist at 16 kHz
}

TEST(Resampler, BlockSizeDoesNotChangeTheOutput) {
  const auto in = tone(440, 44100, 44100);
  std::vector<float> whole, pieces;
  Resampler a(44100, 16000), b(44100, 16000);
  a.process(in.data(), in.size(), whole);
  // One hundred blocks of 441 samples. Matching the single call to within 1e-6 shows that the
  // resampler carries its state across calls.
  for (std::size_t at = 0; at < in.size(); at += 441) b.process(in.data() + at, std::min<std::size_t>(441, in.size() - at), pieces);
  ASSERT_EQ(whole.size(), pieces.size());
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], pieces[i], 1e-6) << i;
}
