#pragma once
#include "sounds/FrameFeatures.h"
#include "sounds/Scorer.h"
#include "sounds/WindowFeatures.h"

#include <deque>

namespace Sounds {
// The labels SpectralScorer classifies, and nothing it cannot score
// honestly.
QStringList spectralLabels();

// A window's scores from its features and the best cry burst that falls in it.
QHash<QString, double> scoreWindow(const WindowFeatures& features, double babyCrying, double cryingSobbing);

// Turns a file's frames, in order, into one-second windows every half
// second. A window is scored once the frames a cry burst around it could
// reach have arrived, so windows come out a little behind the audio.
class WindowScorer {
 public:
  explicit WindowScorer(WindowHandler onWindow) : onWindow_(std::move(onWindow)) {}

  void push(const Frame& frame);
  // The audio ended after `samples` samples: scores the windows still due,
  // one for every half second that began before the last half second of
  // audio, and at least one for any audio at all.
  void finish(long long samples);

 private:
  void score(long long window);
  long long available() const { return base_ + static_cast<long long>(frames_.size()); }

  WindowHandler onWindow_;
  std::deque<Frame> frames_;
  long long base_ = 0;  // the index of frames_.front() in the file
  long long next_ = 0;  // the next window to score
};
}  // namespace Sounds
