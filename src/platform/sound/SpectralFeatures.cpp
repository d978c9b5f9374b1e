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

// An in-place radix-2 transform; plain loops and fixed tables, so the same
// samples give the same bits on every run.
class Fft {
 public:
  Fft() : twiddle_(frameSize / 2), hann_(frameSize) {
    for (int k = 0; k < frameSize / 2; ++k) twiddle_[k] = std::polar(1.0, -2.0 * M_PI * k / frameSize);
    for (int i = 0; i < frameSize; ++i) hann_[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (frameSize - 1));
  }
  // The power of bins 0 … frameSize/2 of one Hann-windowed frame.
  void power(const float* samples, std::vector<double>& out) {
    std::vector<std::complex<double>> a(frameSize);
    for (int i = 0; i < frameSize; ++i) a[i] = samples[i] * hann_[i];
    for (int i = 1, j = 0; i < frameSize; ++i) {
      int bit = frameSize >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= frameSize; len <<= 1) {
      const int step = frameSize / len;
      for (int i = 0; i < frameSize; i += len)
        for (int k = 0; k < len / 2; ++k) {
          const std::complex<double> t = a[i + k + len / 2] * twiddle_[k * step];
          a[i + k + len / 2] = a[i + k] - t;
          a[i + k] += t;
        }
    }
    out.resize(bins);
    for (int k = 0; k < bins; ++k) out[k] = std::norm(a[k]);
  }

 private:
  std::vector<std::complex<double>> twiddle_;
  std::vector<double> hann_;
};

double flatnessOf(const std::vector<double>& p) {
  double logSum = 0, sum = 0;
  for (int k = lowBin; k <= highBin; ++k) {
    const double v = p[k] + 1e-12;
    logSum += std::log(v);
    sum += v;
  }
  const double n = highBin - lowBin + 1;
  return std::exp(logSum / n) / (sum / n);
}

double similarity(const std::vector<double>& a, const std::vector<double>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (int k = lowBin; k <= highBin; ++k) {
    ab += a[k] * b[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
  }
  return aa <= 0 || bb <= 0 ? 0 : ab / std::sqrt(aa * bb);
}

// The share of the envelope's movement between 2.5 and 7 Hz, against all
// of it between 0.5 and 16 Hz.
double syllableShare(const std::vector<double>& envelope) {
  if (envelope.size() < 16) return 0;
  double mean = 0;
  for (double e : envelope) mean += e;
  mean /= static_cast<double>(envelope.size());
  double inBand = 0, all = 0;
  for (double hz = 0.5; hz <= 16.0; hz += 0.25) {
    std::complex<double> acc;
    const double w = 2.0 * M_PI * hz / framesPerSecond;
    for (std::size_t i = 0; i < envelope.size(); ++i) acc += (envelope[i] - mean) * std::polar(1.0, -w * i);
    const double power = std::norm(acc);
    all += power;
    if (hz >= 2.5 && hz <= 7.0) inBand += power;
  }
  return all <= 0 ? 0 : inBand / all;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}
}  // namespace

WindowFeatures measure(const float* samples, std::size_t count) {
  WindowFeatures f;
  if (!samples || count == 0) return f;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  f.levelDb = toDb(sum / static_cast<double>(count));

  static thread_local Fft fft;
  std::vector<std::vector<double>> spectra;
  std::vector<bool> sounding;
  std::vector<double> envelope, envelopeDb, flatness;
  for (std::size_t at = 0; at + frameSize <= count; at += frameHop) {
    double e = 0;
    for (int i = 0; i < frameSize; ++i) e += static_cast<double>(samples[at + i]) * samples[at + i];
    e /= frameSize;
    envelope.push_back(std::sqrt(e));
    envelopeDb.push_back(toDb(e));
    const bool loud = toDb(e) > soundingDb;
    sounding.push_back(loud);
    spectra.emplace_back();
    if (!loud) continue;
    fft.power(samples + at, spectra.back());
    flatness.push_back(flatnessOf(spectra.back()));
  }
  f.sounding = static_cast<int>(flatness.size());
  if (f.sounding == 0) return f;
  f.flatness = percentile(flatness, 0.5);

  double similar = 0;
  int pairs = 0;
  for (std::size_t i = 0; i + stabilityLag < spectra.size(); ++i) {
    if (!sounding[i] || !sounding[i + stabilityLag]) continue;
    similar += similarity(spectra[i], spectra[i + stabilityLag]);
    ++pairs;
  }
  f.stability = pairs == 0 ? 0 : similar / pairs;
  f.modulation = syllableShare(envelope);
  f.depth = ramp(percentile(envelopeDb, 0.9) - percentile(envelopeDb, 0.1), 6, 30);
  return f;
}
}  // namespace SpectralFeatures
