#pragma once
#include <complex>
#include <vector>

namespace Sounds {
// The discrete Fourier transform of a real sequence whose length is a power
// of two, through a complex transform of half the length. Plain C++ with
// fixed tables, so the same input gives the same bits on every run.
class RealFft {
 public:
  explicit RealFft(int size);
  int size() const { return size_; }
  // `in` holds size() samples; `out` gets bins 0 to size()/2.
  void forward(const float* in, std::complex<float>* out);

 private:
  int size_;
  int half_;
  std::vector<int> reversed_;                 // bit-reversed order of the half-length transform
  std::vector<std::complex<float>> twiddle_;  // e^(−2πik/half), k < half/2
  std::vector<std::complex<float>> split_;    // e^(−2πik/size), k ≤ half
  std::vector<std::complex<float>> work_;
};
}  // namespace Sounds
