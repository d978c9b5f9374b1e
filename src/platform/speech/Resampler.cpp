/*
 * Converts one channel's sample rate by windowed-sinc interpolation. The constructor samples a
 * Blackman-windowed sinc into a table once. Each `process` call appends the input to a history,
 * emits every output whose whole window is present, then trims the history.
 */
#include "platform/speech/Resampler.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kZeroCrossings = 8;
constexpr int kTableSteps = 64;

double blackman(double x) {  // x in [-1, 1]
  return 0.42 + 0.5 * std::cos(M_PI * x) + 0.08 * std::cos(2 * M_PI * x);
}
}  // namespace

Resampler::Resampler(double inRate, double outRate)
    : inRate_(inRate), step_(inRate / outRate), cutoff_(std::min(1.0, outRate / inRate) * 0.92) {
  // For 48 kHz to 16 kHz, cutoff is 0.92/3 ≈ 0.307, so the window spans ceil(8/0.307) = 27 input
  // samples on each side.
  halfWidth_ = static_cast<int>(std::ceil(kZeroCrossings / cutoff_));
  table_.resize(static_cast<std::size_t>(halfWidth_ * kTableSteps + 2));
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const double t = static_cast<double>(i) / kTableSteps;
    const double x = t / halfWidth_;
    const double arg = M_PI * cutoff_ * t;
    const double sinc = t == 0 ? 1.0 : std::sin(arg) / arg;
    // The window is zero at and past `halfWidth_`, so the table's tail is zeros.
    table_[i] = x >= 1 ? 0.0f : static_cast<float>(cutoff_ * sinc * blackman(x));
  }
  // Silence before the first sample, so the first output sits on input 0.
  history_.assign(static_cast<std::size_t>(halfWidth_), 0.0f);
  pos_ = halfWidth_;
}

double Resampler::kernel(double t) const {
  const double at = std::abs(t) * kTableSteps;
  const auto i = static_cast<std::size_t>(at);
  // The two spare table entries keep `i + 1` in range at the window's edge.
  if (i + 1 >= table_.size()) return 0;
  const double frac = at - static_cast<double>(i);
  return table_[i] + (table_[i + 1] - table_[i]) * frac;
}

void Resampler::process(const float* in, std::size_t count, std::vector<float>& out) {
  history_.insert(history_.end(), in, in + count);
  const auto size = static_cast<long>(history_.size());
  while (true) {
    const long center = static_cast<long>(std::floor(pos_));
    // An output waits until the input on its far side has arrived.
    if (center + halfWidth_ >= size) break;
    double sum = 0;
    for (long k = center - halfWidth_ + 1; k <= center + halfWidth_; ++k)
      sum += history_[static_cast<std::size_t>(k)] * kernel(pos_ - static_cast<double>(k));
    out.push_back(static_cast<float>(sum));
    pos_ += step_;
  }
  // Keep only what the next outputs still reach.
  const long keepFrom = std::max(0L, static_cast<long>(std::floor(pos_)) - halfWidth_ + 1);
  if (keepFrom > 0) {
    const long drop = std::min(keepFrom, size);
    history_.erase(history_.begin(), history_.begin() + drop);
    pos_ -= static_cast<double>(drop);
  }
}
