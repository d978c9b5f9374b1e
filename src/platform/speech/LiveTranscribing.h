#pragma once
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <vector>

// One block of captured audio as the capture paths hold it: interleaved
// 32-bit float frames at a given rate.
struct PcmView {
  const float* samples = nullptr;
  std::size_t frames = 0;
  int channels = 1;
  double sampleRate = 48000;
};

// A live speech engine. `start`, `stop` and the callback setters are called on
// the main thread; `feed` and `feedMono` come from the recorder's audio queue
// and must return at once. Text arrives on the main thread, trimmed, with
// exactly one of (final, volatile) non-empty, and with the wall time (seconds
// since 1970) at which the audio it was heard in ended: a decoder that has
// fallen behind reports late, and the record must not date the words by
// their arrival.
//
// An owner must never let go of an engine from inside one of its callbacks:
// the engine is still on the stack. Let go on a later turn of the main loop.
class LiveTranscribing {
 public:
  using UpdateHandler =
      std::function<void(const QString& finalText, const QString& volatileText, double heardAt)>;
  using StatusHandler = std::function<void(const QString& line)>;

  virtual ~LiveTranscribing() = default;

  virtual bool isRunning() const = 0;
  virtual bool isReady() const = 0;
  virtual UpdateHandler onUpdate() const = 0;
  virtual void setOnUpdate(UpdateHandler handler) = 0;
  virtual StatusHandler onStatus() const = 0;
  virtual void setOnStatus(StatusHandler handler) = 0;
  // A second call while running does nothing.
  virtual void start(const QString& localeId) = 0;
  // Audio fed while not ready is dropped.
  virtual void feed(const PcmView& buffer) = 0;
  virtual void feedMono(const float* samples, std::size_t count, double sampleRate) = 0;
  // Takes no more audio. What was taken before still arrives, as final text
  // only: complete phrases waiting to be decoded, then the phrase in
  // progress. A call while idle does nothing.
  virtual void stop() = 0;
  // Stopped, and still to report what it took before the stop; its owner
  // keeps it until then. Main thread.
  virtual bool isFinishing() const { return false; }
};

namespace LiveSpeech {
// The status line of an engine that cannot run.
inline const QString kUnavailable = QStringLiteral("Transcription unavailable on this computer.");

// Trims spaces and tabs (the Unicode space separators and the horizontal tab)
// at both ends; line ends stay.
QString trimmed(const QString& text);

// The channels of an interleaved block averaged into one.
std::vector<float> downmix(const PcmView& buffer);

// "en_US" → "en-US"; the identifier as a language tag.
QString bcp47(const QString& localeId);

// The locale to transcribe for a requested identifier, among the supported
// ones: the request when supported, else the first English locale, else the
// first; "en-US" when nothing is listed.
QString bestLocale(const QString& requested, const QStringList& supported);
}  // namespace LiveSpeech
