// The frame measures every label rests on: the hand-written transform and
// the pitch tracker, on signals whose answers are known.
#include "sounds/FrameFeatures.h"
#include "sounds/RealFft.h"

#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {
using Sounds::frameSize;
using Sounds::sampleRate;

// One frame of frameSize samples of a signal given in seconds, sample i taken at i divided by
// sampleRate.
std::vector<float> frameOf(const std::function<double(double)>& signal) {
  std::vector<float> samples(frameSize);
  for (int i = 0; i < frameSize; ++i) samples[static_cast<std::size_t>(i)] = static_cast<float>(signal(static_cast<double>(i) / sampleRate));
  return samples;
}

// Harmonics 1 to count of f0, each weighted 1/h, summed and scaled by 0.3.
double partials(double t, double f0, int count) {
  double sum = 0;
  for (int h = 1; h <= count; ++h) sum += std::sin(2 * std::numbers::pi * f0 * h * t) / h;
  return 0.3 * sum;
}
}  // namespace

TEST(RealFft, MatchesTheDirectTransform) {
  constexpr int n = 1024;
  // A fixed seed keeps the input, and so the worst error, the same on every run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-1, 1);
  std::vector<float> in(n);
  for (float& x : in) x = uniform(random);
  // A real input of n samples has n/2+1 distinct bins; the rest are their conjugates.
  std::vector<std::complex<float>> out(n / 2 + 1);
  Sounds::RealFft(n).forward(in.data(), out.data());
  double worst = 0;
  for (int k = 0; k <= n / 2; ++k) {
    std::complex<double> direct;
    // The direct sum in double precision serves as the reference for each bin k.
    for (int i = 0; i < n; ++i) direct += static_cast<double>(in[static_cast<std::size_t>(i)]) * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
    worst = std::max(worst, std::abs(direct - std::complex<double>(out[static_cast<std::size_t>(k)])));
  }
  EXPECT_LT(worst, 1e-3);  // sums of 1024 terms of size 1
}

TEST(FrameAnalyser, PitchHarmonicityAndFlatnessOfKnownSignals) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 0.2);
  struct Case {
    const char* name;
    std::function<double(double)> signal;
    double pitchLow, pitchHigh;
    double harmonicityLow, harmonicityHigh;
    // Each case bounds pitch and harmonicity from both sides; the 110 Hz case with ten harmonics
    // checks the tracker does not settle on 220 or 55.
    double flatnessHigh;  // tones are far from flat, noise is not
  };
  const std::vector<Case> cases = {
      {"a cry-like 450 Hz with two overtones", [](double t) { return partials(t, 450, 3); }, 445, 455, 0.9, 1, 0.05},
      {"a man's 110 Hz voice with ten harmonics, not an octave off", [](double t) { return partials(t, 110, 10); }, 108, 112, 0.9, 1, 0.05},
      {"a pure 220 Hz tone", [](double t) { return 0.3 * std::sin(2 * std::numbers::pi * 220 * t); }, 218, 222, 0.9, 1, 0.05},
      {"white noise has no pitch to speak of", [&](double) { return noise(random); }, 0, 2000, 0, 0.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sounds::FrameAnalyser analyser;
    const Sounds::Frame frame = analyser.measure(frameOf(c.signal).data());
    EXPECT_GE(frame.pitch, c.pitchLow);
    EXPECT_LE(frame.pitch, c.pitchHigh);
    EXPECT_GE(frame.harmonicity, c.harmonicityLow);
    EXPECT_LE(frame.harmonicity, c.harmonicityHigh);
    EXPECT_LE(frame.flatness, c.flatnessHigh);
  }
  Sounds::FrameAnalyser analyser;
  // A fresh noise frame must also be above 0.3 in flatness, which the table's upper bound alone
  // leaves unchecked.
  const Sounds::Frame noiseFrame = analyser.measure(frameOf([&](double) { return noise(random); }).data());
  EXPECT_GT(noiseFrame.flatness, 0.3);
}

TEST(FrameAnalyser, DigitalSilenceMeasuresNothing) {
  Sounds::FrameAnalyser analyser;
  // An all-zero frame must give zero energy, pitch and harmonicity; flatness is not checked here.
  const Sounds::Frame frame = analyser.measure(std::vector<float>(frameSize, 0.0f).data());
  EXPECT_EQ(frame.energy, 0);
  EXPECT_EQ(frame.pitch, 0);
  EXPECT_EQ(frame.harmonicity, 0);
}
