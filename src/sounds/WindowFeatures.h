#pragma once
#include "sounds/FrameFeatures.h"

#include <deque>

namespace Sounds {
constexpr int windowFrames = framesPerSecond;     // a one-second window
constexpr int windowHopFrames = windowFrames / 2; // windows overlap by half
// A frame this periodic is voiced: sung, spoken or cried, not hissed or struck.
constexpr float voicedHarmonicity = 0.6f;

// What a window's frames say together.
struct WindowFeatures {
  double levelDb = -120;           // mean energy, dBFS
  double lowEnergyFraction = 0;    // frames under half the window's mean energy: the pauses between syllables
  double syllableModulation = 0;   // 2–8 Hz modulation of the amplitude, relative to its mean
  double zeroCrossingSpread = 0;   // spread of the frames' zero-crossing rates: voiced against hissed sounds
  double flatness = 0;             // mean spectral flatness
  double flux = 0;                 // mean spectral flux
  double speechPitchFraction = 0;  // frames voiced at a speaking voice's pitch
};

// Frames [first, first + count) of `frames`.
WindowFeatures measureWindow(const std::deque<Frame>& frames, std::size_t first, std::size_t count);
}  // namespace Sounds
