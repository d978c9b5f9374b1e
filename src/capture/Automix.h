#pragma once
#include <cstddef>
#include <vector>

// The energy-weighted blend of several microphones: each sample of each
// microphone is weighted by its share of the smoothed energies, so the
// microphone nearest the talker carries the voice at its own level and a
// voice heard by two microphones is not doubled. One source passes through.
struct Automix {
  static constexpr float defaultSmoothing = 0.9995f;
  std::vector<float> energy;
  float smoothing = defaultSmoothing;

  // Always `frames` samples; a shorter source counts as silence past its end.
  std::vector<float> mix(const std::vector<std::vector<float>>& mics, std::size_t frames);
};
