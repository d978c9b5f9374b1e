// Whose voice a stretch of two-channel audio holds: 30 ms frame levels, the
// echo of the call in the microphones (its gain and delay, learned from
// level rises), and the per-frame rule that takes the echo out.
#include "capture/SplitAudio.h"

#include <algorithm>
#include <cmath>

namespace SplitAudio {
namespace {
constexpr float learnDb = -40.0f;  // call frames loud enough to learn the echo from
constexpr float floorDb = -120.0f;

double pearson(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  if (sxx <= 1e-9 || syy <= 1e-9) return 0;
  return sxy / std::sqrt(sxx * syy);
}
}  // namespace

std::vector<float> interleave(const std::vector<float>& mic, const std::vector<float>& sys, long long frames) {
  if (frames <= 0) return {};
  std::vector<float> out(static_cast<std::size_t>(frames) * 2, 0.0f);
  const std::size_t n = static_cast<std::size_t>(frames);
  for (std::size_t i = 0; i < std::min(mic.size(), n); ++i) out[2 * i] = mic[i];
  for (std::size_t i = 0; i < std::min(sys.size(), n); ++i) out[2 * i + 1] = sys[i];
  return out;
}

double nextBoundary(double t, double every) {
  const double e = std::max(every, 60.0);
  return e * (std::floor(t / e) + 1);
}

QString sideName(Side side) {
  switch (side) {
    case Side::me: return QStringLiteral("me");
    case Side::other: return QStringLiteral("other");
    case Side::both: return QStringLiteral("both");
    case Side::quiet: return QStringLiteral("quiet");
  }
  return {};
}

std::optional<Side> sideFrom(const QString& name) {
  for (Side s : {Side::me, Side::other, Side::both, Side::quiet})
    if (sideName(s) == name) return s;
  return std::nullopt;
}

std::vector<float> frameDbs(const std::vector<float>& samples, int rate) {
  const std::size_t f = std::max<std::size_t>(1, static_cast<std::size_t>(rate * frameSeconds));
  std::vector<float> out;
  out.reserve(samples.size() / f);
  for (std::size_t at = 0; at + f <= samples.size(); at += f) {
    double sum = 0;
    for (std::size_t i = at; i < at + f; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    const double mean = sum / static_cast<double>(f);
    out.push_back(mean <= 1e-12 ? floorDb : static_cast<float>(10.0 * std::log10(mean)));
  }
  return out;
}

Frames frames(const std::vector<float>& mic, const std::vector<float>& sys, int rate) {
  Frames f{frameDbs(mic, rate), frameDbs(sys, rate)};
  const std::size_t n = std::min(f.mic.size(), f.sys.size());
  f.mic.resize(n);
  f.sys.resize(n);
  return f;
}

// Two loud frames in a row keep clicks out.
std::vector<int> callFrames(const Frames& f) {
  std::vector<int> out;
  for (std::size_t j = 1; j < f.sys.size(); ++j)
    if (f.sys[j] > learnDb && f.sys[j - 1] > learnDb) out.push_back(static_cast<int>(j));
  return out;
}

bool echoKnown(const Frames& f) { return callFrames(f).size() >= static_cast<std::size_t>(echoNeedsFrames); }

// Correlating level rises rather than levels keeps the owner's own voice,
// talking over the call, from being learned as an echo, and keeps room noise
// that shares the call's rhythm 60 dB down from passing for one.
std::optional<Echo> echo(const Frames& f) {
  const std::vector<int> calls = callFrames(f);
  if (calls.size() < static_cast<std::size_t>(echoNeedsFrames)) return std::nullopt;
  const std::size_t n = std::min(f.mic.size(), f.sys.size());
  int bestLag = 0;
  double best = 0;
  for (int lag = 0; lag <= maxLagFrames; ++lag) {
    std::vector<double> callRise, micRise;
    for (int j : calls) {
      if (static_cast<std::size_t>(j + lag) >= n) continue;
      callRise.push_back(static_cast<double>(f.sys[j]) - f.sys[j - 1]);
      micRise.push_back(static_cast<double>(f.mic[j + lag]) - f.mic[j + lag - 1]);
    }
    const double r = callRise.size() < 8 ? 0 : pearson(callRise, micRise);
    if (lag == 0 || r > best) {
      best = r;
      bestLag = lag;
    }
  }
  if (best < echoFollows) return std::nullopt;  // headphones: the microphones do not follow the call
  std::vector<float> diffs, levels;
  for (int j : calls) {
    if (static_cast<std::size_t>(j + bestLag) >= n) continue;
    diffs.push_back(f.mic[j + bestLag] - f.sys[j]);
    levels.push_back(f.sys[j]);
  }
  if (diffs.empty()) return std::nullopt;
  std::sort(diffs.begin(), diffs.end());
  std::sort(levels.begin(), levels.end());
  // The lower quartile: where the microphones hear only the echo.
  const float gain = diffs[diffs.size() / 4];
  const float typical = levels[levels.size() / 2];
  if (gain + typical <= activeDb) return std::nullopt;
  return Echo{gain, bestLag};
}

Reading side(const Frames& f, double from, double to, const std::optional<Echo>& e) {
  const long long n = static_cast<long long>(std::min(f.mic.size(), f.sys.size()));
  const long long first = std::max(0LL, static_cast<long long>(from / frameSeconds));
  const long long last = std::min(n, static_cast<long long>(std::ceil(to / frameSeconds)));
  long long mine = 0, theirs = 0, together = 0;
  for (long long i = first; i < last; ++i) {
    const float m = f.mic[i], c = f.sys[i];
    if (e) {
      // The delayed call frame, three frames of room tail before it and one after.
      const long long lo = std::max(0LL, i - e->lag - roomTailFrames);
      const long long hi = std::min(i - e->lag + 1, n - 1);
      if (lo <= hi) {
        float predicted = floorDb;
        for (long long x = lo; x <= hi; ++x) predicted = std::max(predicted, f.sys[x] + e->gain);
        const float threshold = predicted + overEchoDb;
        if (m > activeDb && threshold > activeDb) {
          // An echo still sounding after the other side stops is theirs.
          if (m > threshold) ++(c > activeDb ? together : mine);
          else ++theirs;
          continue;
        }
      }
    }
    if (m > activeDb && c > activeDb) ++together;
    else if (m > activeDb) ++mine;
    else if (c > activeDb) ++theirs;
  }
  const long long total = mine + theirs + together;
  Reading r;
  r.mine = static_cast<double>(mine) * frameSeconds;
  r.theirs = static_cast<double>(theirs) * frameSeconds;
  r.together = static_cast<double>(together) * frameSeconds;
  if (total >= 4) {
    const double t = static_cast<double>(total);
    r.side = mine / t >= 0.6 ? Side::me : theirs / t >= 0.75 ? Side::other : Side::both;
  }
  return r;
}

std::vector<float> speechy(double seconds, int rate, float amp, std::uint64_t seed, double beat) {
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(count);
  std::uint64_t h = seed * 0x27bb2ee687b0b0fdULL + 0xb504f32dULL;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    h = h * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
    const double noise = (static_cast<double>((h >> 11) % 2001) - 1000.0) / 1000.0;
    const double envelope = 0.3 * std::sin(2 * M_PI * beat * t) + 0.55 +
                            0.15 * std::sin(2 * M_PI * beat * 0.37 * t + static_cast<double>(seed));
    out[i] = static_cast<float>(amp * noise * envelope);
  }
  return out;
}
}  // namespace SplitAudio
