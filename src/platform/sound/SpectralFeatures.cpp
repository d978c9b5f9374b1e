#include "platform/sound/SpectralFeatures.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace SpectralFeatures {
namespace {
constexpr int bins = frameSize / 2 + 1;
constexpr int lowBin = 3;     // ~100 Hz: below it hum and rumble
constexpr int highBin = 160;  // 5 kHz: the colour of voices and instruments
constexpr int stabilityLag = 6;  // frames: 96 ms, longer than a phoneme's steady part, shorter than a note
constexpr double framesPerSecond = static_cast<double>(rate) / frameHop;

double toDb(double power) { return power <= 1e-12 ? -120.0 : 10.0 * std::log10(power); }

double ramp(double x, double low, double high) { return std::clamp((x - low) / (high - low), 0.0, 1.0); }

// The product as the library computes it for finite numbers, without its
// branch for infinities (the samples are finite), which costs a fifth of
// the transform.
std::complex<double> times(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The frame's real samples as half as many complex ones (even samples real,
// odd imaginary), an in-place radix-2 transform of those, and the two
// halves taken apart again: half the work of transforming the frame whole.
// Plain loops and fixed tables, so the same samples give the same bits on
// every run.
class Fft {
 public:
  static constexpr int half = frameSize / 2;
  Fft() : twiddle_(half + 1), hann_(frameSize), a_(half) {
    for (int k = 0; k <= half; ++k) twiddle_[k] = std::polar(1.0, -2.0 * M_PI * k / frameSize);
    for (int i = 0; i < frameSize; ++i) hann_[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (frameSize - 1));
  }
  // The power of bins 0 … frameSize/2 of one Hann-windowed frame.
  void power(const float* samples, double* out) {
    std::complex<double>* a = a_.data();
    for (int m = 0; m < half; ++m) a[m] = {samples[2 * m] * hann_[2 * m], samples[2 * m + 1] * hann_[2 * m + 1]};
    for (int i = 1, j = 0; i < half; ++i) {
      int bit = half >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= half; len <<= 1) {
      const int step = 2 * (half / len);  // the half-length transform's roots are every other one of the frame's
      for (int i = 0; i < half; i += len)
        for (int k = 0; k < len / 2; ++k) {
          const std::complex<double> t = times(a[i + k + len / 2], twiddle_[k * step]);
          a[i + k + len / 2] = a[i + k] - t;
          a[i + k] += t;
        }
    }
    for (int k = 0; k <= half; ++k) {
      const std::complex<double> z = a[k % half], w = std::conj(a[(half - k) % half]);
      const std::complex<double> even = 0.5 * (z + w);
      const std::complex<double> d = z - w;
      const std::complex<double> odd{0.5 * d.imag(), -0.5 * d.real()};  // (z - w) / 2i
      out[k] = std::norm(even + times(twiddle_[k], odd));
    }
  }

 private:
  std::vector<std::complex<double>> twiddle_;
  std::vector<double> hann_;
  std::vector<std::complex<double>> a_;
};

double flatnessOf(const double* p) {
  double logSum = 0, sum = 0;
  for (int k = lowBin; k <= highBin; ++k) {
    const double v = p[k] + 1e-12;
    logSum += std::log(v);
    sum += v;
  }
  const double n = highBin - lowBin + 1;
  return std::exp(logSum / n) / (sum / n);
}

double similarity(const double* a, const double* b) {
  double ab = 0, aa = 0, bb = 0;
  for (int k = lowBin; k <= highBin; ++k) {
    ab += a[k] * b[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
  }
  return aa <= 0 || bb <= 0 ? 0 : ab / std::sqrt(aa * bb);
}

// The movement of the envelope is read at these rates, 0.5 to 16 Hz.
constexpr double lowestHz = 0.5;
constexpr double highestHz = 16.0;
constexpr double hzStep = 0.25;

// The rotations the envelope is read with, one row per rate: made once per
// envelope length (a stream's windows all have the same one), the same
// numbers that computing them on the spot gives.
const std::vector<std::complex<double>>& rotations(std::size_t length) {
  static thread_local std::vector<std::complex<double>> table;
  static thread_local std::size_t madeFor = 0;
  if (madeFor == length) return table;
  table.clear();
  for (double hz = lowestHz; hz <= highestHz; hz += hzStep) {
    const double w = 2.0 * M_PI * hz / framesPerSecond;
    for (std::size_t i = 0; i < length; ++i) table.push_back(std::polar(1.0, -w * i));
  }
  madeFor = length;
  return table;
}

// The share of the envelope's movement between 2.5 and 7 Hz, against all
// of it between 0.5 and 16 Hz.
double syllableShare(const std::vector<double>& envelope) {
  if (envelope.size() < 16) return 0;
  double mean = 0;
  for (double e : envelope) mean += e;
  mean /= static_cast<double>(envelope.size());
  const std::complex<double>* row = rotations(envelope.size()).data();
  double inBand = 0, all = 0;
  for (double hz = lowestHz; hz <= highestHz; hz += hzStep, row += envelope.size()) {
    std::complex<double> acc;
    for (std::size_t i = 0; i < envelope.size(); ++i) acc += (envelope[i] - mean) * row[i];
    const double power = std::norm(acc);
    all += power;
    if (hz >= 2.5 && hz <= 7.0) inBand += power;
  }
  return all <= 0 ? 0 : inBand / all;
}

// The value at share q of the sorted values (the values are reordered).
double percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), at, v.end());
  return *at;
}

// What one window's frames leave behind, kept between windows so a stream
// that scores a window every second and a half allocates nothing.
struct Frames {
  std::vector<double> spectra;  // bins per frame; a quiet frame's are left as they were
  std::vector<char> sounding;
  std::vector<double> envelope, envelopeDb, flatness, scratch;
  void clear() {
    sounding.clear();
    envelope.clear();
    envelopeDb.clear();
    flatness.clear();
  }
  double* spectrum(std::size_t frame) { return spectra.data() + frame * bins; }
};
}  // namespace

WindowFeatures measure(const float* samples, std::size_t count) {
  WindowFeatures f;
  if (!samples || count == 0) return f;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  f.levelDb = toDb(sum / static_cast<double>(count));

  static thread_local Fft fft;
  static thread_local Frames frames;
  frames.clear();
  const std::size_t frameCount = count < frameSize ? 0 : (count - frameSize) / frameHop + 1;
  if (frames.spectra.size() < frameCount * bins) frames.spectra.resize(frameCount * bins);
  for (std::size_t at = 0, frame = 0; at + frameSize <= count; at += frameHop, ++frame) {
    double e = 0;
    for (int i = 0; i < frameSize; ++i) e += static_cast<double>(samples[at + i]) * samples[at + i];
    e /= frameSize;
    frames.envelope.push_back(std::sqrt(e));
    frames.envelopeDb.push_back(toDb(e));
    const bool loud = toDb(e) > soundingDb;
    frames.sounding.push_back(loud);
    if (!loud) continue;
    fft.power(samples + at, frames.spectrum(frame));
    frames.flatness.push_back(flatnessOf(frames.spectrum(frame)));
  }
  f.sounding = static_cast<int>(frames.flatness.size());
  if (f.sounding == 0) return f;
  f.flatness = percentile(frames.flatness, 0.5);

  double similar = 0;
  int pairs = 0;
  for (std::size_t i = 0; i + stabilityLag < frames.sounding.size(); ++i) {
    if (!frames.sounding[i] || !frames.sounding[i + stabilityLag]) continue;
    similar += similarity(frames.spectrum(i), frames.spectrum(i + stabilityLag));
    ++pairs;
  }
  f.stability = pairs == 0 ? 0 : similar / pairs;
  f.modulation = syllableShare(frames.envelope);
  frames.scratch = frames.envelopeDb;
  const double high = percentile(frames.scratch, 0.9);
  frames.scratch = frames.envelopeDb;
  f.depth = ramp(high - percentile(frames.scratch, 0.1), 6, 30);
  return f;
}
}  // namespace SpectralFeatures
