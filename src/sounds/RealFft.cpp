/*
 * Computes the transform of N real samples through one complex transform of N/2. The constructor
 * builds the bit-reversal and twiddle tables once. forward packs sample pairs, runs iterative
 * radix-2 butterflies in the member work_ buffer, and then separates the even and odd transforms
 * into bins 0 to N/2.
 */
#include "sounds/RealFft.h"

#include <numbers>

namespace Sounds {
namespace {
// Written out: the library's complex product checks for infinities on every call.
inline std::complex<float> times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
}  // namespace

RealFft::RealFft(int size) : size_(size), half_(size / 2), reversed_(static_cast<std::size_t>(half_)),
                             work_(static_cast<std::size_t>(half_)) {
  int bits = 0;
  while ((1 << bits) < half_) ++bits;
  for (int i = 0; i < half_; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    reversed_[static_cast<std::size_t>(i)] = r;
  }
  for (int k = 0; k < half_ / 2; ++k)
    twiddle_.push_back(std::complex<float>(std::polar(1.0, -2 * std::numbers::pi * k / half_)));
  for (int k = 0; k <= half_; ++k) split_.push_back(std::complex<float>(std::polar(1.0, -2 * std::numbers::pi * k / size_)));
}

void RealFft::forward(const float* in, std::complex<float>* out) {
  // Even samples as the real part, odd ones as the imaginary part.
  for (int n = 0; n < half_; ++n)
    work_[static_cast<std::size_t>(reversed_[static_cast<std::size_t>(n)])] = {in[2 * n], in[2 * n + 1]};
  for (int length = 2; length <= half_; length *= 2) {
    // The twiddle index k·stride equals e^(−2πik/length).
    const int stride = half_ / length;
    for (int start = 0; start < half_; start += length)
      for (int k = 0; k < length / 2; ++k) {
        std::complex<float>& a = work_[static_cast<std::size_t>(start + k)];
        std::complex<float>& b = work_[static_cast<std::size_t>(start + k + length / 2)];
        const std::complex<float> t = times(b, twiddle_[static_cast<std::size_t>(k * stride)]);
        b = a - t;
        a += t;
      }
  }
  // Untangle the two interleaved real transforms.
  const std::complex<float> z0 = work_[0];
  // Bin 0 is the sum of the even samples plus the sum of the odd ones; the Nyquist bin is their
  // difference.
  out[0] = {z0.real() + z0.imag(), 0.0f};
  out[half_] = {z0.real() - z0.imag(), 0.0f};
  for (int k = 1; k < half_; ++k) {
    const std::complex<float> a = work_[static_cast<std::size_t>(k)];
    // With Z = work_, even = (Z[k] + conj Z[half−k])/2 and odd = (Z[k] − conj Z[half−k])/2i; each
    // bin is even + e^(−2πik/N)·odd.
    const std::complex<float> b = std::conj(work_[static_cast<std::size_t>(half_ - k)]);
    const std::complex<float> even{0.5f * (a.real() + b.real()), 0.5f * (a.imag() + b.imag())};
    const std::complex<float> odd{0.5f * (a.imag() - b.imag()), -0.5f * (a.real() - b.real())};
    out[k] = even + times(split_[static_cast<std::size_t>(k)], odd);
  }
}
}  // namespace Sounds
