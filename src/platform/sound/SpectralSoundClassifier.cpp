/*
 * Scores audio as music, speech and silence from the spectral measures of each window. Live
 * samples go through a SpectralStream, which brings them to the analysis rate with ToAnalysisRate,
 * buffers them and measures each window as soon as it is full, moving on by one hop. Files are
 * decoded by ffmpeg straight to mono float at the analysis rate and cut into windows by classify.
 * Both paths end in score.
 */
#include "platform/sound/SpectralSoundClassifier.h"

#include "core/ChildProcess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double decodeLimit = 300;  // seconds for ffmpeg to decode one file

double ramp(double x, double low, double high) { return std::clamp((x - low) / (high - low), 0.0, 1.0); }

std::size_t samplesOf(double seconds) {
  // At least one sample, so the window loops always advance; at 16000 Hz, 3 s gives 48000 samples
  // and 1.5 s a hop of 24000.
  return static_cast<std::size_t>(std::max(1.0, std::round(seconds * SpectralFeatures::rate)));
}

// Brings mono samples of any rate to the analysis rate: whole-number ratios
// average each group of samples (which also keeps what lies above the new
// band out); other ratios interpolate straight between neighbours.
class ToAnalysisRate {
 public:
  explicit ToAnalysisRate(int rate) : rate_(rate) {}
  void add(const float* s, std::size_t n, std::vector<float>& out) {
    if (rate_ == SpectralFeatures::rate) {
      out.insert(out.end(), s, s + n);
      return;
    }
    // For example, 48000 Hz input gives k = 3. A group left incomplete at the end of one call
    // carries over to the next in sum_ and held_.
    if (rate_ % SpectralFeatures::rate == 0) {
      // Locals, not members: the output's stores cannot touch them, so the
      // sum stays in a register.
      const int k = rate_ / SpectralFeatures::rate;
      double sum = sum_;
      int held = held_;
      const std::size_t from = out.size();
      // The output grows by the number of groups this call completes: with held 2, n 4 and k 3,
      // that is (2 + 4) / 3 = 2.
      out.resize(from + (static_cast<std::size_t>(held) + n) / static_cast<std::size_t>(k));
      float* next = out.data() + from;
      for (std::size_t i = 0; i < n; ++i) {
        sum += s[i];
        if (++held == k) {
          *next++ = static_cast<float>(sum / k);
          sum = 0;
          held = 0;
        }
      }
      sum_ = sum;
      held_ = held;
      return;
    }
    // next_ is the input position of the next output sample. Each output is interpolated between
    // the previous input (last_, at seen_ - 1) and the current one.
    const double step = static_cast<double>(rate_) / SpectralFeatures::rate;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = s[i];
      while (next_ <= static_cast<double>(seen_)) {
        // On the first sample, seen_ and next_ are both 0, so frac is 1 and the output is that
        // sample itself rather than the initial zero in last_.
        const double frac = next_ - static_cast<double>(seen_ - 1);
        out.push_back(static_cast<float>(last_ + (x - last_) * frac));
        next_ += step;
      }
      last_ = x;
      ++seen_;
    }
  }

 private:
  int rate_;
  double sum_ = 0;
  int held_ = 0;
  long long seen_ = 0;
  double last_ = 0;
  double next_ = 0;
};

class SpectralStream final : public SoundStream {
 public:
  SpectralStream(int rate, double window, double overlap, SoundClassifier::WindowHandler onWindow)
      : resample_(rate),
        window_(samplesOf(window)),
        hop_(samplesOf(window * (1 - std::clamp(overlap, 0.0, 0.9)))),
        onWindow_(std::move(onWindow)) {}

  void add(const float* samples, std::size_t count) override {
    resample_.add(samples, count, buffer_);
    while (buffer_.size() - head_ >= window_) {
      const WindowFeatures f = SpectralFeatures::measure(buffer_.data() + head_, window_);
      if (onWindow_) onWindow_(SoundWindow{static_cast<double>(start_) / SpectralFeatures::rate,
                                           SpectralSoundClassifier::score(f)});
      head_ += hop_;
      // start_ counts analysis-rate samples since the stream began and is not touched by the trim
      // below, so window times stay absolute.
      start_ += static_cast<long long>(hop_);
    }
    // Keep the buffer from growing: drop what no window needs any more.
    if (head_ > 4 * window_) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

 private:
  ToAnalysisRate resample_;
  std::size_t window_;
  std::size_t hop_;
  SoundClassifier::WindowHandler onWindow_;
  std::vector<float> buffer_;
  std::size_t head_ = 0;
  long long start_ = 0;
};
}  // namespace

QHash<QString, double> SpectralSoundClassifier::score(const WindowFeatures& f) {
  // No sounding frames counts as fully quiet. Otherwise quiet rises from 0 at -50 dB to 1 at -65
  // dB; -57.5 dB gives 0.5.
  const double quiet = f.sounding == 0 ? 1.0 : ramp(-f.levelDb, 50, 65);
  const double audible = 1 - quiet;
  // Music holds its notes: a tonal, stable spectrum over a steady envelope.
  const double tonal = 1 - ramp(f.flatness, 0.2, 0.5);
  const double stable = ramp(f.stability, 0.55, 0.85);
  const double steady = 1 - ramp(f.depth, 0.35, 0.8);
  // Speech comes in syllables: the envelope moves at 2.5–7 Hz and falls
  // deep between words, and the colour keeps changing.
  const double syllabic = ramp(f.modulation, 0.15, 0.4);
  const double gaps = ramp(f.depth, 0.3, 0.7);
  const double changing = 1 - ramp(f.stability, 0.75, 0.95);
  // Steadiness scales music only between 0.35 and 1, and change scales speech only between 0.4 and
  // 1, so neither can zero its score alone.
  const double musicScore = audible * tonal * stable * (0.35 + 0.65 * steady);
  const double speechScore = audible * (0.5 * syllabic + 0.5 * gaps) * (0.4 + 0.6 * changing);
  return {{music, musicScore}, {speech, speechScore}, {silence, quiet}};
}

std::vector<SoundWindow> SpectralSoundClassifier::classify(const std::vector<float>& samples, double window,
                                                           double overlap) {
  std::vector<SoundWindow> out;
  const std::size_t length = samplesOf(window);
  const std::size_t hop = samplesOf(window * (1 - std::clamp(overlap, 0.0, 0.9)));
  // Empty input gives no windows. Input shorter than one window gives a single window at 0 s of
  // all it holds.
  if (samples.empty()) return out;
  if (samples.size() < length) {
    out.push_back({0, score(SpectralFeatures::measure(samples.data(), samples.size()))});
    return out;
  }
  for (std::size_t at = 0; at + length <= samples.size(); at += hop)
    out.push_back({static_cast<double>(at) / SpectralFeatures::rate,
                   score(SpectralFeatures::measure(samples.data() + at, length))});
  return out;
}

std::optional<std::vector<float>> SpectralSoundClassifier::decode(const QString& path) {
  ChildRequest r;
  r.program = QStringLiteral("ffmpeg");
  r.args = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-nostdin"),     QStringLiteral("-i"),        path,
            QStringLiteral("-vn"),          QStringLiteral("-ac"),       QStringLiteral("1"),
            QStringLiteral("-ar"),          QString::number(SpectralFeatures::rate),
            QStringLiteral("-f"),           QStringLiteral("f32le"),     QStringLiteral("pipe:1")};
  r.timeLimit = decodeLimit;
  r.captureStderr = false;
  const ChildResult res = ChildProcess::run(r);
  // A failed run, or output shorter than one float, counts as unreadable. Trailing bytes that do
  // not make a whole float are dropped by the division below.
  if (!res.ok() || res.out.size() < static_cast<qsizetype>(sizeof(float))) return std::nullopt;
  std::vector<float> samples(static_cast<std::size_t>(res.out.size()) / sizeof(float));
  std::memcpy(samples.data(), res.out.constData(), samples.size() * sizeof(float));
  return samples;
}

std::unique_ptr<SoundStream> SpectralSoundClassifier::stream(int rate, double window, double overlap,
                                                             WindowHandler onWindow) {
  if (rate < 8000 || window <= 0) return nullptr;
  return std::make_unique<SpectralStream>(rate, window, overlap, std::move(onWindow));
}

std::optional<std::vector<SoundWindow>> SpectralSoundClassifier::classifyFile(const QString& path, double window,
                                                                             double overlap) {
  const auto samples = decode(path);
  if (!samples) return std::nullopt;
  return classify(*samples, window, overlap);
}
