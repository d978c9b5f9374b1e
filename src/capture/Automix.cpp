/*
 * Implements Automix::mix: a single source is copied straight through, and several sources are
 * blended per sample with weights from per-source smoothed energies that persist in `energy`
 * across calls.
 */
#include "capture/Automix.h"

#include <algorithm>

std::vector<float> Automix::mix(const std::vector<std::vector<float>>& mics, std::size_t frames) {
  std::vector<float> out(frames, 0.0f);
  if (mics.empty()) return out;
  if (mics.size() == 1) {
    const std::vector<float>& only = mics.front();
    std::copy_n(only.begin(), std::min(frames, only.size()), out.begin());
    return out;
  }
  // A changed number of sources starts the weighting afresh.
  if (energy.size() != mics.size()) energy.assign(mics.size(), 0.0f);
  const float rest = 1.0f - smoothing;
  for (std::size_t i = 0; i < frames; ++i) {
    // The tiny floor keeps the division finite when every source is silent; sum is then 0, so the
    // sample is 0.
    float total = 1e-9f;
    for (std::size_t j = 0; j < mics.size(); ++j) {
      const float x = i < mics[j].size() ? mics[j][i] : 0.0f;
      // With smoothing 0.9995, each squared sample adds 0.0005 of itself, so energy tracks roughly
      // the last 2000 samples.
      energy[j] = smoothing * energy[j] + rest * x * x;
      total += energy[j];
    }
    float sum = 0;
    for (std::size_t j = 0; j < mics.size(); ++j) {
      const float x = i < mics[j].size() ? mics[j][i] : 0.0f;
      sum += x * energy[j];
    }
    out[i] = sum / total;
  }
  return out;
}
