#pragma once
#include <cstddef>
#include <vector>

// What our spectral classifier measures of one window of mono audio at
// `SpectralFeatures::rate`: frames of 32 ms every 16 ms, each a Hann-windowed
// power spectrum, summed up as four numbers per window.
struct WindowFeatures {
  double levelDb = -120;   // mean power of the window
  double flatness = 1;     // median spectral flatness of the sounding frames, 0 (tonal) to 1 (noise)
  double stability = 0;   // how much of a sounding frame's spectrum is still there 96 ms later, 0 to 1
  double modulation = 0;  // share of the envelope's movement at syllable rates (2.5–7 Hz), 0 to 1
  double depth = 0;       // how far the envelope falls between its peaks, 0 (steady) to 1 (gaps of silence)
  int sounding = 0;       // frames loud enough to read
};

namespace SpectralFeatures {
inline constexpr int rate = 16000;
inline constexpr int frameSize = 512;
inline constexpr int frameHop = 256;
// Frames quieter than this (dB of mean power) are not read for colour.
inline constexpr double soundingDb = -60;

WindowFeatures measure(const float* samples, std::size_t count);
}  // namespace SpectralFeatures
