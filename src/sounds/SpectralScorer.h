#pragma once
#include "sounds/Scorer.h"

namespace Sounds {
// The tool's own classifier, built by hand from documented audio features
// (level, zero crossings, spectral centroid, flatness and flux, pitch and
// harmonicity, the 4 Hz rhythm of syllables, cry bursts). Its scores are
// heuristic confidences, not calibrated probabilities. It scores "silence",
// "speech", "music", "baby_crying" and "crying_sobbing"; other labels are
// left out rather than guessed.
class SpectralScorer final : public Scorer {
 public:
  QStringList labels() const override;
  AnalysisSetup open(const QString& path) const override;
};
}  // namespace Sounds
