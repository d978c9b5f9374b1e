#pragma once
#include <QHash>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A sound classifier: how much each label it knows sounds like the audio of
// a window of a few seconds. Scores lie between 0 and 1; a label the
// classifier does not score is absent, which is not a score of 0.

struct SoundWindow {
  double start = 0;  // seconds from the first sample of the stream or file
  QHash<QString, double> scores;
};

// One live analysis. Samples go in with `add`, in order; each window it
// completes reaches the handler before `add` returns, on the caller's
// thread. Callers that must not wait (the microphone) hand the samples to a
// queue of their own and call `add` there.
class SoundStream {
 public:
  virtual ~SoundStream() = default;
  // Mono float samples at the rate the stream was made for.
  virtual void add(const float* samples, std::size_t count) = 0;
};

class SoundClassifier {
 public:
  using WindowHandler = std::function<void(const SoundWindow&)>;
  static constexpr double windowSeconds = 3.0;
  static constexpr double windowOverlap = 0.5;  // a window every 1.5 s

  virtual ~SoundClassifier() = default;
  // A stream of mono float samples at `rate`; none when that rate cannot be
  // analysed. `overlap` is the share of each window the next one repeats.
  virtual std::unique_ptr<SoundStream> stream(int rate, double window, double overlap, WindowHandler onWindow) = 0;
  // Every window of a whole audio file, in order; none when the file cannot
  // be read. A file shorter than one window is one window of what it holds.
  virtual std::optional<std::vector<SoundWindow>> classifyFile(const QString& path, double window,
                                                               double overlap) = 0;
};
