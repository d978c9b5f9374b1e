#pragma once
#include "platform/sound/SoundClassifier.h"
#include "platform/sound/SpectralFeatures.h"

// Our own small classifier (no sound classifier is packaged for this
// platform): it scores only "music", "speech" and "silence", from the level,
// spectral flatness, tonal stability and the envelope's movement at
// syllable rates of each window. It is deterministic; its scores are
// heuristic, not calibrated probabilities.
class SpectralSoundClassifier final : public SoundClassifier {
 public:
  static inline const QString music = QStringLiteral("music");
  static inline const QString speech = QStringLiteral("speech");
  static inline const QString silence = QStringLiteral("silence");

  std::unique_ptr<SoundStream> stream(int rate, double window, double overlap, WindowHandler onWindow) override;
  std::optional<std::vector<SoundWindow>> classifyFile(const QString& path, double window, double overlap) override;

  static QHash<QString, double> score(const WindowFeatures& f);
  // Decodes with ffmpeg (argument array, time limit) to mono float at the
  // analysis rate; none when ffmpeg fails or the file holds no audio.
  static std::optional<std::vector<float>> decode(const QString& path);
  // The windows of samples already at the analysis rate.
  static std::vector<SoundWindow> classify(const std::vector<float>& samples, double window, double overlap);
};
