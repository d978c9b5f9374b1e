/*
 * Reduces up to one second of frame features to window features: averages, the share of quiet
 * frames, the spread of zero-crossing rates, the share of frames voiced at speaking pitch, and the
 * strength of the amplitude envelope's 2–8 Hz modulation. The modulation comes from a discrete
 * Fourier sum of the envelope against cosine and sine tables built once.
 */
#include "sounds/WindowFeatures.h"

#include <array>
#include <cmath>
#include <numbers>

namespace Sounds {
namespace {
constexpr int lowestSyllableHz = 2, highestSyllableHz = 8;  // syllables come about four a second
constexpr double lowEnergyShare = 0.5;                      // "low" is under half the window's mean energy
constexpr float lowestVoiceHz = 75, highestVoiceHz = 400;   // speaking voices, men to children

struct Phases {
  // Rows are indexed in Hz; rows 0 and 1 stay zero.
  std::array<std::array<double, windowFrames>, highestSyllableHz + 1> cosine{}, sine{};
  Phases() {
    for (int k = lowestSyllableHz; k <= highestSyllableHz; ++k)
      for (int i = 0; i < windowFrames; ++i) {
        // Frame i sits at i/64 seconds.
        const double phase = 2 * std::numbers::pi * k * i / framesPerSecond;
        cosine[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = std::cos(phase);
        sine[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = std::sin(phase);
      }
  }
};

double syllableModulation(const std::deque<Frame>& frames, std::size_t first, std::size_t count) {
  static const Phases phases;
  std::array<double, windowFrames> amplitude{};
  double mean = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The amplitude is the frame's RMS.
    amplitude[i] = std::sqrt(frames[first + i].energy);
    mean += amplitude[i];
  }
  mean /= static_cast<double>(count);
  // A silent window has no modulation.
  if (mean <= 0) return 0;
  // For example, with 64 frames of amplitude 1 + 0.5·cos at 4 Hz, re = 16 and band = 256, so the
  // result is 2·16/64 = 0.5.
  double band = 0;
  for (int k = lowestSyllableHz; k <= highestSyllableHz; ++k) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < count; ++i) {
      re += (amplitude[i] - mean) * phases.cosine[static_cast<std::size_t>(k)][i];
      im += (amplitude[i] - mean) * phases.sine[static_cast<std::size_t>(k)][i];
    }
    band += re * re + im * im;
  }
  // A modulation a·(1 + m·cos) gives m back.
  return 2 * std::sqrt(band) / (static_cast<double>(count) * mean);
}
}  // namespace

WindowFeatures measureWindow(const std::deque<Frame>& frames, std::size_t first, std::size_t count) {
  WindowFeatures w;
  // The clamp holds count to the fixed 64-entry amplitude array.
  count = std::min(count, static_cast<std::size_t>(windowFrames));
  // An empty window keeps the defaults, including −120 dB.
  if (count == 0) return w;
  const double n = static_cast<double>(count);
  double energy = 0, crossings = 0, crossingSquares = 0, flatness = 0, flux = 0;
  int speechVoiced = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const Frame& f = frames[i];
    energy += f.energy;
    crossings += f.zeroCrossings;
    crossingSquares += static_cast<double>(f.zeroCrossings) * f.zeroCrossings;
    flatness += f.flatness;
    flux += f.flux;
    if (f.harmonicity >= voicedHarmonicity && f.pitch >= lowestVoiceHz && f.pitch <= highestVoiceHz) ++speechVoiced;
  }
  energy /= n;
  int low = 0;
  // A second pass is needed because the threshold uses the mean.
  for (std::size_t i = first; i < first + count; ++i)
    if (frames[i].energy < lowEnergyShare * energy) ++low;
  crossings /= n;
  // The offset floors the level at −120 dB.
  w.levelDb = 10 * std::log10(energy + 1e-12);
  w.lowEnergyFraction = low / n;
  w.syllableModulation = syllableModulation(frames, first, count);
  // Variance is E[x²] − E[x]²; the max removes small negative rounding.
  w.zeroCrossingSpread = std::sqrt(std::max(0.0, crossingSquares / n - crossings * crossings));
  w.flatness = flatness / n;
  w.flux = flux / n;
  w.speechPitchFraction = speechVoiced / n;
  return w;
}
}  // namespace Sounds
