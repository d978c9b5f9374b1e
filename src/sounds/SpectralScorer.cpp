/*
 * Opens a file through a decoder resampling to 16 kHz. The run reads it in chunks, cuts the
 * samples into 500-sample frames every 250 samples, and pushes each frame's features to a
 * WindowScorer. It then pads the tail with zeros and closes with the total sample count.
 */
#include "sounds/SpectralScorer.h"

#include "sounds/AudioDecoder.h"
#include "sounds/FrameFeatures.h"
#include "sounds/WindowScorer.h"

#include <algorithm>

namespace Sounds {
namespace {
class SpectralAnalysis final : public FileAnalysis {
 public:
  explicit SpectralAnalysis(std::unique_ptr<AudioDecoder> decoder) : decoder_(std::move(decoder)) {}

  std::optional<QString> run(const WindowHandler& onWindow) override {
    FrameAnalyser frames;
    WindowScorer windows(onWindow);
    std::vector<float> samples;  // from the first frame not yet measured
    long long total = 0;
    std::optional<QString> failure;
    for (;;) {
      const std::size_t before = samples.size();
      QString error;
      const AudioDecoder::Status status = decoder_->read(samples, &error);
      total += static_cast<long long>(samples.size() - before);
      // A failure is kept but does not discard work: the tail below is still framed and finish is
      // still called.
      if (status == AudioDecoder::Status::Failed) failure = error;
      if (status != AudioDecoder::Status::Samples) break;
      std::size_t at = 0;
      // For example, with 1200 samples, frames start at 0, 250 and 500. The loop stops at 750,
      // whose frame would need sample 1249, and the 450 samples kept are reused with the next
      // chunk.
      for (; at + frameSize <= samples.size(); at += frameHop) windows.push(frames.measure(samples.data() + at));
      samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The last frames reach past the end of the audio: pad them with silence,
    // so that every sample is in some frame.
    std::size_t at = 0;
    const std::size_t tail = samples.size();
    // With 450 samples left, frames start at 0 and 250, and each frame reads zeros past the audio.
    samples.resize(tail + frameSize, 0.0f);
    for (; at < tail; at += frameHop) windows.push(frames.measure(samples.data() + at));
    // Counting samples rather than frames ties the number of windows to the audio's real length.
    windows.finish(total);
    return failure;
  }

 private:
  std::unique_ptr<AudioDecoder> decoder_;
};
}  // namespace

QStringList SpectralScorer::labels() const { return spectralLabels(); }

AnalysisSetup SpectralScorer::open(const QString& path) const {
  AudioDecoder::Opened opened = AudioDecoder::open(path, sampleRate);
  if (!opened.decoder) return {nullptr, opened.error, opened.refused};
  // refused keeps its default false.
  return {std::make_unique<SpectralAnalysis>(std::move(opened.decoder)), QString()};
}
}  // namespace Sounds
