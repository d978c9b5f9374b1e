/*
 * Measures one frame of samples. Energy and zero crossings come from the raw samples. Unless the
 * frame is near silent, a Hann-windowed, zero-padded 1024-point spectrum gives centroid, flatness
 * and flux, and an autocorrelation taken from that power spectrum gives pitch and harmonicity.
 * State reuses its buffers on every call and keeps the last frame's normalised magnitudes, so flux
 * depends on the order of calls; a silent frame clears that memory, and the next frame reports
 * flux 0.
 */
#include "sounds/FrameFeatures.h"

#include "sounds/RealFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Sounds {
namespace {
constexpr int fftSize = 1024;           // at least 2·frameSize − 1: the autocorrelation must not wrap round
constexpr std::size_t bins = fftSize / 2 + 1;
constexpr float lowestPitch = 75;       // below an adult man's speaking voice
constexpr float highestPitch = 1000;    // above a screaming child's
// At 16 kHz the lags are 16 and 213 samples, which is 1000 Hz down to about 75 Hz.
constexpr auto shortestLag = static_cast<std::size_t>(sampleRate / highestPitch);
constexpr auto longestLag = static_cast<std::size_t>(sampleRate / lowestPitch);
constexpr float silentEnergy = 1e-10f;  // −100 dBFS: nothing to measure a spectrum of
// A shorter period whose peak is nearly as high as the highest is the
// pitch; its multiples peak as high, and taking them halves the pitch.
constexpr float octaveTolerance = 0.9f;
constexpr float flatnessLowHz = 100, flatnessHighHz = 7000;  // the band where noise and tone differ
}  // namespace

struct FrameAnalyser::State {
  RealFft fft{fftSize};
  std::vector<float> timeBuffer = std::vector<float>(fftSize);
  std::vector<std::complex<float>> spectrum = std::vector<std::complex<float>>(bins);
  std::vector<float> hann = std::vector<float>(frameSize);
  std::vector<float> windowLag;  // the window's own normalised autocorrelation
  std::vector<float> power = std::vector<float>(bins);
  std::vector<float> magnitude = std::vector<float>(bins);
  std::vector<float> previousMagnitude = std::vector<float>(bins);
  bool hasPrevious = false;

  // The periodic Hann form divides by frameSize. A frame of ones then passes through the same path
  // as real audio, so windowLag is the window's own autocorrelation; hann must be filled before
  // that.
  State() {
    for (int i = 0; i < frameSize; ++i)
      hann[static_cast<std::size_t>(i)] =
          0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * static_cast<float>(i) / frameSize);
    const std::vector<float> ones(frameSize, 1.0f);
    windowed(ones.data());
    powerSpectrum();
    windowLag = autocorrelation();
  }

  void windowed(const float* samples) {
    for (int i = 0; i < frameSize; ++i)
      timeBuffer[static_cast<std::size_t>(i)] = samples[i] * hann[static_cast<std::size_t>(i)];
    // The zero padding makes the circular autocorrelation equal the linear one for every lag a
    // 500-sample frame has.
    std::fill(timeBuffer.begin() + frameSize, timeBuffer.end(), 0.0f);
  }

  void powerSpectrum() {
    fft.forward(timeBuffer.data(), spectrum.data());
    for (std::size_t k = 0; k < bins; ++k) power[k] = std::norm(spectrum[k]);
  }

  // Normalised autocorrelation of the last transformed frame, lags 0 to
  // longestLag + 1: the transform of its (real, symmetric) power spectrum.
  std::vector<float> autocorrelation() {
    // Bins 1 to 511 are mirrored to 1023 down to 513, which rebuilds the full, real and symmetric
    // spectrum. Its forward transform is real and is the autocorrelation up to a scale, and
    // dividing by lag 0 removes that scale. This overwrites timeBuffer, so it must come after
    // powerSpectrum.
    for (std::size_t k = 0; k < bins; ++k) {
      timeBuffer[k] = power[k];
      if (k > 0 && k < bins - 1) timeBuffer[fftSize - k] = power[k];
    }
    fft.forward(timeBuffer.data(), spectrum.data());
    // Two more than longestLag, so a peak test at lag 213 can read lag 214.
    std::vector<float> lags(longestLag + 2);
    const float zero = spectrum[0].real();
    for (std::size_t t = 0; t < lags.size(); ++t) lags[t] = zero > 0 ? spectrum[t].real() / zero : 0.0f;
    return lags;
  }

  void spectralShape(Frame& frame) {
    constexpr double binHz = static_cast<double>(sampleRate) / fftSize;
    double total = 0, weighted = 0;
    for (std::size_t k = 1; k < bins; ++k) {
      total += power[k];
      weighted += power[k] * static_cast<double>(k) * binHz;
    }
    frame.centroid = total > 0 ? static_cast<float>(weighted / total) : 0.0f;

    // Bins are 15.625 Hz wide, so the band is bins 6 to 448, which is 443 bins.
    constexpr auto low = static_cast<std::size_t>(flatnessLowHz / binHz);
    constexpr auto high = static_cast<std::size_t>(flatnessHighHz / binHz);
    double logSum = 0, sum = 0;
    for (std::size_t k = low; k <= high; ++k) {
      // The offset keeps the log finite for empty bins.
      const double p = power[k] + 1e-12;
      logSum += std::log(p);
      sum += p;
    }
    constexpr double n = high - low + 1;
    frame.flatness = static_cast<float>(std::exp(logSum / n) / (sum / n));

    double magnitudeSum = 0;
    for (std::size_t k = 0; k < bins; ++k) {
      magnitude[k] = std::sqrt(power[k]);
      magnitudeSum += magnitude[k];
    }
    // The magnitudes now sum to 1, so the summed absolute difference of two frames lies between 0
    // and 2.
    for (float& m : magnitude) m = static_cast<float>(m / magnitudeSum);
    if (hasPrevious) {
      float change = 0;
      for (std::size_t k = 0; k < bins; ++k) change += std::abs(magnitude[k] - previousMagnitude[k]);
      frame.flux = change;
    }
    // After the swap, the current spectrum becomes the previous one, and magnitude holds stale
    // values that the next frame overwrites.
    std::swap(magnitude, previousMagnitude);
    hasPrevious = true;
  }

  void pitch(Frame& frame) {
    std::vector<float> r = autocorrelation();
    // Dividing by the window's own curve undoes the taper's fall with lag, so a cleanly periodic
    // frame peaks near 1.
    for (std::size_t t = 0; t < r.size(); ++t) r[t] = windowLag[t] > 0 ? r[t] / windowLag[t] : 0.0f;
    const auto peak = [&r](std::size_t t) { return r[t] > r[t - 1] && r[t] >= r[t + 1]; };
    float best = 0;
    for (std::size_t t = shortestLag; t <= longestLag; ++t)
      if (peak(t)) best = std::max(best, r[t]);
    // With no positive peak, pitch and harmonicity stay 0.
    if (best <= 0) return;
    // The first peak within 90% of the best is taken. For example, with a best peak of 0.8 at lag
    // 200 and a peak of 0.75 at lag 100, 0.75 ≥ 0.72 gives lag 100, which is 160 Hz rather than 80
    // Hz.
    for (std::size_t t = shortestLag; t <= longestLag; ++t) {
      if (!peak(t) || r[t] < octaveTolerance * best) continue;
      const float a = r[t - 1], b = r[t], c = r[t + 1];
      const float curve = a - 2 * b + c;
      // This is the vertex of a parabola through the three points. For a=0.5, b=0.9, c=0.7 at lag
      // 100, curve is −0.6 and shift is about 0.167, which gives about 159.7 Hz.
      const float shift = curve < 0 ? 0.5f * (a - c) / curve : 0.0f;
      frame.pitch = static_cast<float>(sampleRate) / (static_cast<float>(t) + shift);
      frame.harmonicity = std::clamp(b, 0.0f, 1.0f);
      return;
    }
  }
};

FrameAnalyser::FrameAnalyser() : d_(std::make_unique<State>()) {}
FrameAnalyser::~FrameAnalyser() = default;

Frame FrameAnalyser::measure(const float* samples) {
  Frame frame;
  double energy = 0;
  int crossings = 0;
  for (int i = 0; i < frameSize; ++i) {
    energy += static_cast<double>(samples[i]) * samples[i];
    // A sample of 0 counts as positive.
    if (i > 0 && (samples[i] >= 0) != (samples[i - 1] >= 0)) ++crossings;
  }
  frame.energy = static_cast<float>(energy / frameSize);
  frame.zeroCrossings = static_cast<float>(crossings) / (frameSize - 1);
  // A near-silent frame keeps zero spectral features and no pitch.
  if (frame.energy < silentEnergy) {
    d_->hasPrevious = false;
    return frame;
  }
  d_->windowed(samples);
  d_->powerSpectrum();
  d_->spectralShape(frame);
  d_->pitch(frame);
  return frame;
}
}  // namespace Sounds
