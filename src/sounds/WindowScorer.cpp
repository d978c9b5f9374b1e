#include "sounds/WindowScorer.h"

#include "sounds/CryBursts.h"
#include "sounds/Fit.h"

#include <algorithm>

namespace Sounds {
namespace {
// Each feature ramps from "none" to "full" evidence. The ranges come from
// windows measured on espeak-ng voices (man, woman, child), chords with a
// beat, a melody, pink noise and a held tone, noted as speech / music.
// Level: speech sits near −22 dBFS, a quiet room under −55, digital silence lower still.
constexpr double silentDb = -60, audibleDb = -40;
// Share of frames under half the mean energy: speech 0.5–0.6 (pauses), music 0–0.12.
constexpr double pausesNone = 0.2, pausesFull = 0.5;
// Spread of zero-crossing rates, voiced against hissed sounds: speech 0.07–0.2, music under 0.03.
constexpr double hissNone = 0.03, hissFull = 0.08;
// 2–8 Hz amplitude modulation, the syllable rhythm: speech 0.7–1.4, music 0.2–0.5.
constexpr double rhythmNone = 0.3, rhythmFull = 0.7;
// Share of frames voiced at a speaking pitch: speech 0.5–0.9, noise under 0.1.
constexpr double voiceNone = 0.1, voiceFull = 0.3;
constexpr double unvoicedSpeechShare = 0.4;  // whispered or hissed talk still counts, at most this much
// Music holds its level (pauses above) and its voicing (hiss above) ...
constexpr double steadyFull = 0.15, steadyNone = 0.45;
constexpr double smoothFull = 0.03, smoothNone = 0.07;
// ... is made of tones: spectral flatness of music under 0.05, of pink noise 0.33 ...
constexpr double tonalFull = 0.15, tonalNone = 0.35;
// ... and moves: spectral flux of music 0.11–0.28, of a held tone 0.
constexpr double movingNone = 0.02, movingFull = 0.08;
// A burst counts for a window it covers by at least a quarter second.
constexpr long long burstOverlapFrames = framesPerSecond / 4;
constexpr int windowSamples = windowFrames * frameHop;
constexpr int windowHopSamples = windowHopFrames * frameHop;

const QString babyCryingLabel = QStringLiteral("baby_crying");
const QString cryingSobbingLabel = QStringLiteral("crying_sobbing");
const QString musicLabel = QStringLiteral("music");
const QString silenceLabel = QStringLiteral("silence");
const QString speechLabel = QStringLiteral("speech");
}  // namespace

QStringList spectralLabels() { return {babyCryingLabel, cryingSobbingLabel, musicLabel, silenceLabel, speechLabel}; }

QHash<QString, double> scoreWindow(const WindowFeatures& w, double babyCrying, double cryingSobbing) {
  const double silence = 1 - ramp(w.levelDb, silentDb, audibleDb);
  const double presence = 1 - silence;
  const double speechRhythm = (ramp(w.lowEnergyFraction, pausesNone, pausesFull) +
                               ramp(w.zeroCrossingSpread, hissNone, hissFull) +
                               ramp(w.syllableModulation, rhythmNone, rhythmFull)) / 3;
  const double voice = ramp(w.speechPitchFraction, voiceNone, voiceFull);
  const double speech = presence * speechRhythm * (unvoicedSpeechShare + (1 - unvoicedSpeechShare) * voice);
  const double steadiness = ((1 - ramp(w.lowEnergyFraction, steadyFull, steadyNone)) +
                             (1 - ramp(w.zeroCrossingSpread, smoothFull, smoothNone))) / 2;
  // A cry is tonal and moving too; what a cry explains is not music.
  const double music = presence * steadiness * (1 - ramp(w.flatness, tonalFull, tonalNone)) *
                       ramp(w.flux, movingNone, movingFull) * (1 - cryingSobbing);
  return {{babyCryingLabel, babyCrying * presence},
          {cryingSobbingLabel, cryingSobbing * presence},
          {musicLabel, music},
          {silenceLabel, silence},
          {speechLabel, speech}};
}

void WindowScorer::push(const Frame& frame) {
  frames_.push_back(frame);
  const long long context = cryContextFrames();
  while (available() > next_ * windowHopFrames + windowFrames + context) {
    score(next_++);
    const long long keep = std::max(0LL, next_ * windowHopFrames - context);
    while (base_ < keep) {
      frames_.pop_front();
      ++base_;
    }
  }
}

void WindowScorer::finish(long long samples) {
  const long long beyondFirst = std::max(0LL, samples - windowSamples);
  const long long windows = samples <= 0 ? 0 : 1 + (beyondFirst + windowHopSamples - 1) / windowHopSamples;
  while (next_ < windows) score(next_++);
}

void WindowScorer::score(long long window) {
  const long long context = cryContextFrames();
  const long long first = window * windowHopFrames;
  const long long count = std::clamp(available() - first, 0LL, static_cast<long long>(windowFrames));
  ScoredWindow scored;
  scored.start = static_cast<double>(window) * windowHopSamples / sampleRate;
  if (count == 0) {
    scored.confidence = scoreWindow(WindowFeatures{}, 0, 0);
    onWindow_(scored);
    return;
  }
  const WindowFeatures features = measureWindow(frames_, static_cast<std::size_t>(first - base_), static_cast<std::size_t>(count));
  const long long spanFirst = std::max(base_, first - context);
  const long long spanLast = std::min(available() - 1, first + windowFrames + context);
  double babyCrying = 0, cryingSobbing = 0;
  for (const CryBurst& burst : findCryBursts(frames_, static_cast<std::size_t>(spanFirst - base_),
                                             static_cast<std::size_t>(spanLast - base_))) {
    const long long from = std::max(first, base_ + static_cast<long long>(burst.first));
    const long long to = std::min(first + windowFrames - 1, base_ + static_cast<long long>(burst.last));
    if (to - from + 1 < burstOverlapFrames) continue;
    babyCrying = std::max(babyCrying, burst.babyCrying);
    cryingSobbing = std::max(cryingSobbing, burst.cryingSobbing);
  }
  scored.confidence = scoreWindow(features, babyCrying, cryingSobbing);
  onWindow_(scored);
}
}  // namespace Sounds
