#pragma once
#include <memory>
#include <vector>

namespace Sounds {
// The scorer's fixed analysis grid: mono audio at `sampleRate`, cut into
// frames of `frameSize` samples every `frameHop` samples.
constexpr int sampleRate = 16000;    // keeps 0–8 kHz: speech, cry harmonics and most of music's colour
constexpr int frameSize = 500;       // 31 ms: three periods of a 100 Hz voice, short enough to follow a syllable
constexpr int frameHop = 250;        // 64 frames a second, 32 to half a window
constexpr int framesPerSecond = sampleRate / frameHop;

// What one frame measures.
struct Frame {
  float energy = 0;       // mean square of the samples
  float zeroCrossings = 0;  // sign changes per sample
  float centroid = 0;     // spectral centroid, Hz
  float flatness = 0;     // geometric over arithmetic mean of the power spectrum, 0 (tonal) to 1 (noise)
  float flux = 0;         // change of the normalised spectrum from the frame before, 0 to 2
  float pitch = 0;        // Hz of the strongest autocorrelation peak, 0 when there is none
  float harmonicity = 0;  // that peak's normalised height, 0 to 1
};

// Measures frames of `frameSize` samples: level, zero crossings, spectral
// centroid, flatness and flux from a Hann-windowed spectrum, and pitch and
// harmonicity from the autocorrelation (normalised by the window's own, so
// that a clean periodic frame scores near 1).
class FrameAnalyser {
 public:
  FrameAnalyser();
  ~FrameAnalyser();
  FrameAnalyser(const FrameAnalyser&) = delete;
  FrameAnalyser& operator=(const FrameAnalyser&) = delete;

  // `samples` points at frameSize samples.
  Frame measure(const float* samples);

 private:
  struct State;
  std::unique_ptr<State> d_;
};
}  // namespace Sounds
