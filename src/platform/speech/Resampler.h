#pragma once
#include <cstddef>
#include <vector>

// Band-limited conversion of one channel from any rate to another, block by
// block (windowed-sinc interpolation with a low-pass at the lower Nyquist).
class Resampler {
 public:
  Resampler(double inRate, double outRate);
  double inRate() const { return inRate_; }
  // Appends the output that the input so far allows to `out`.
  void process(const float* in, std::size_t count, std::vector<float>& out);

 private:
  double kernel(double t) const;
  double inRate_;
  double step_;       // input samples per output sample
  double cutoff_;     // relative to the input's Nyquist
  int halfWidth_;     // input samples on each side of an output sample
  std::vector<float> table_;  // the kernel sampled at kTableSteps per input sample
  std::vector<float> history_;
  double pos_;        // position of the next output sample in `history_`
};
