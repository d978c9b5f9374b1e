#pragma once
#include "core/Bundle.h"
#include "core/Clock.h"
#include "core/Dispatch.h"
#include "platform/sound/SoundClassifier.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DayMemory;

// Tells music in the room from speech with the sound classifier, so that
// lines heard while music leads stay out of Remember. The live gate takes
// the microphone's buffers with one enqueue each and classifies them on its
// own queue (`<bundle id>.mediagate`), never on the audio thread.
class MediaGate {
 public:
  struct Scores {
    double music = 0;
    double speech = 0;
  };
  static const QStringList& musicLabels();
  static constexpr double mediaHold = 4.0;  // seconds after a music window that lines stay out

  // A gate for mono float buffers at `rate`; none when the classifier cannot
  // make a stream for it. `classifier` must outlive the gate.
  static std::unique_ptr<MediaGate> make(SoundClassifier& classifier, int rate,
                                         const Clock& clock = SystemClock::shared());
  ~MediaGate();  // finishes the buffers already queued
  MediaGate(const MediaGate&) = delete;
  MediaGate& operator=(const MediaGate&) = delete;

  // Set before the first feed. Called on the gate's queue with the wall-clock
  // time of a window in which music leads.
  std::function<void(double at)> onMedia;
  // Called by one thread at a time. Short buffers are gathered here and
  // handed over half a second at a time: the classifier scores a window only
  // every 1.5 s, and each hand-over wakes the gate's queue.
  void feed(const float* samples, std::size_t count);
  long long position() const { return position_; }  // frames analysed so far (the gate's queue)
  void drain() {
    handOver();
    q_.sync([] {});
  }

  static Scores scores(const SoundWindow& window);
  static bool isMedia(double music, double speech) { return music >= 0.6 && speech < music; }
  // Whether any window of the file has music leading; none when the file
  // cannot be analysed or gives no window.
  static std::optional<bool> fileIsMedia(SoundClassifier& classifier, const QString& path);
  // Speaks the text into a WAV file with espeak-ng; a failure leaves no file.
  static void renderSpoken(const QString& text, const QString& path);
  // The day record's side of a music window (main thread): a new stretch of
  // music is logged, and lines heard until 4 s after it stay out of Remember.
  static void noteMusic(DayMemory& day, double at);

 private:
  MediaGate(const Clock& clock, int rate) : clock_(clock), batchFrames_(static_cast<std::size_t>(rate / 2)) {}
  void handOver();
  const Clock& clock_;
  std::unique_ptr<SoundStream> stream_;
  long long position_ = 0;
  const std::size_t batchFrames_;
  std::vector<float> gathered_;  // the feeding thread's
  SerialQueue q_{Bundle::label(QStringLiteral("mediagate"))};  // last: drained first
};
