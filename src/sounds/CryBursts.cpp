#include "sounds/CryBursts.h"

#include "sounds/Fit.h"
#include "sounds/WindowFeatures.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Sounds {
namespace {
// A voiced run survives a click or a crack of the voice this long.
constexpr std::size_t longestBreakFrames = 2;
// A pitch that jumps further than this between voiced frames starts a new run.
constexpr double largestStepSemitones = 3;
// Burst lengths: one breath of crying is about 0.5–1.5 s.
constexpr double shortestBurstRise = 0.4, shortestBurst = 0.5, longestBurst = 1.5, longestBurstFall = 1.75;
// Babies cry at about 300–600 Hz; older children and adults sob lower.
constexpr double babyPitchRise = 250, babyPitchLow = 300, cryPitchHigh = 600, cryPitchFall = 700;
constexpr double sobPitchRise = 180, sobPitchLow = 220;
// Mean harmonicity of a cry's voiced frames: clearly periodic.
constexpr double harmonicityNone = 0.6, harmonicityFull = 0.8;
// A cry's pitch wavers and glides (semitones of spread); a beep does not.
constexpr double movementNone = 0.05, movementFull = 0.25;
// The breaths beside a burst are quieter by this much (dB).
constexpr double contrastNone = 3, contrastFull = 10;
constexpr std::size_t breathFrames = framesPerSecond / 4;  // the stretch judged as the breath on each side
// Loud enough to be a cry in the room, not a far-off murmur (dBFS).
constexpr double levelNone = -55, levelFull = -45;

bool voiced(const Frame& f) { return f.harmonicity >= voicedHarmonicity && f.pitch > 0; }

double semitones(double from, double to) { return 12 * std::log2(to / from); }

double decibels(double energy) { return 10 * std::log10(energy + 1e-12); }

double meanEnergy(const std::deque<Frame>& frames, std::size_t from, std::size_t to) {
  if (to <= from) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += frames[i].energy;
  return sum / static_cast<double>(to - from);
}

// The pitch of a run's voiced frames: its median, its spread around it in
// semitones, and how periodic the frames are.
struct Voicing {
  double median = 0, spread = 0, harmonicity = 0;
};

Voicing voicing(const std::deque<Frame>& frames, std::size_t first, std::size_t last) {
  std::vector<double> pitches;
  Voicing v;
  for (std::size_t i = first; i <= last; ++i)
    if (voiced(frames[i])) {
      pitches.push_back(frames[i].pitch);
      v.harmonicity += frames[i].harmonicity;
    }
  const auto n = static_cast<double>(pitches.size());
  v.harmonicity /= n;
  std::vector<double> sorted = pitches;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  v.median = sorted[sorted.size() / 2];
  for (double p : pitches) v.spread += semitones(v.median, p) * semitones(v.median, p);
  v.spread = std::sqrt(v.spread / n);
  return v;
}

// A run that begins and ends on a voiced frame, judged as a burst of crying.
std::optional<CryBurst> judge(const std::deque<Frame>& frames, std::size_t first, std::size_t last,
                              std::size_t spanFirst, std::size_t spanLast) {
  const Voicing v = voicing(frames, first, last);
  const double level = decibels(meanEnergy(frames, first, last + 1));
  const double before = meanEnergy(frames, std::max(spanFirst, first - std::min(first, breathFrames)), first);
  const double after = meanEnergy(frames, last + 1, std::min(spanLast + 1, last + 1 + breathFrames));
  const double contrast = level - decibels(std::max(before, after));
  const double seconds = static_cast<double>(last - first + 1) / framesPerSecond;

  const double cry = trapezoid(seconds, shortestBurstRise, shortestBurst, longestBurst, longestBurstFall) *
                     ramp(v.harmonicity, harmonicityNone, harmonicityFull) * ramp(v.spread, movementNone, movementFull) *
                     ramp(contrast, contrastNone, contrastFull) * ramp(level, levelNone, levelFull);
  if (cry <= 0) return std::nullopt;
  return CryBurst{first, last, cry * trapezoid(v.median, babyPitchRise, babyPitchLow, cryPitchHigh, cryPitchFall),
                  cry * trapezoid(v.median, sobPitchRise, sobPitchLow, cryPitchHigh, cryPitchFall)};
}
}  // namespace

int cryContextFrames() {
  return static_cast<int>(std::ceil(longestBurstFall * framesPerSecond)) + static_cast<int>(breathFrames) + 1;
}

std::vector<CryBurst> findCryBursts(const std::deque<Frame>& frames, std::size_t first, std::size_t last) {
  std::vector<CryBurst> bursts;
  std::size_t i = first;
  while (i <= last) {
    if (!voiced(frames[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::size_t end = i;
    double pitch = frames[i].pitch;
    for (std::size_t j = i + 1; j <= last && j - end <= longestBreakFrames + 1; ++j) {
      if (!voiced(frames[j])) continue;
      if (std::abs(semitones(pitch, frames[j].pitch)) > largestStepSemitones) break;
      end = j;
      pitch = frames[j].pitch;
    }
    // A run this close to either end may be part of a longer one beyond it.
    if (start >= first + longestBreakFrames + 1 && end + longestBreakFrames + 1 <= last)
      if (const std::optional<CryBurst> burst = judge(frames, start, end, first, last)) bursts.push_back(*burst);
    i = end + 1;
  }
  return bursts;
}
}  // namespace Sounds
