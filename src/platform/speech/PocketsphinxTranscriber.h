#pragma once
#include "platform/speech/LiveTranscribing.h"
#include "platform/speech/PocketsphinxDecoder.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Clock;
class SerialQueue;

// The on-device recogniser behind live transcription: pocketsphinx fed 16 kHz
// mono. Phrases follow one another without a gap: one ends when the decoder
// hears the speech end, when the partial text has stood still for
// `pauseSeconds` of audio and the level has dropped, when a phrase past
// `longPhraseSeconds` reaches a short dip in level (or `maxPhraseSeconds`
// with none), or when decoding fails.
// Partial text is volatile, the end of a phrase is final.
//
// Decoding runs on the engine's own serial queue, never on the caller's:
// `feedMono` copies the block and returns. The worker numbers the phrases
// and opens each next one itself; the main thread follows its numbers. The
// decoder is fed in whole steps whatever the size of the blocks, so what it
// hears does not depend on how busy the machine is. A slow decoder queues
// up to `maxQueuedSeconds` of audio (a loaded machine catches up after a
// build, a machine that never can does not grow without bound); past that
// new blocks are dropped (logged once) until it has caught up.
//
// After `stop()` the worker still decodes what was queued (for at most
// `finishSeconds`: on a loaded machine the words said just before a quit
// can be that far behind) and reports it as final text; an engine held by a
// shared_ptr keeps itself alive until then, so its owner may let go at once.
class PocketsphinxTranscriber final : public LiveTranscribing,
                                      public std::enable_shared_from_this<PocketsphinxTranscriber> {
 public:
  using DecoderFactory = std::function<DecoderSetup()>;
  static constexpr double pauseSeconds = 1.6;
  static constexpr double defaultMaxQueuedSeconds = 120;
  static constexpr double finishSeconds = 30;
  static constexpr double longPhraseSeconds = 20;
  static constexpr double maxPhraseSeconds = 30;

  struct Options {
    PocketsphinxDecoder::Options decoder;
    double maxQueuedSeconds = defaultMaxQueuedSeconds;
  };

  // `clock` dates the audio as it is fed; none: the system clock.
  PocketsphinxTranscriber();
  explicit PocketsphinxTranscriber(Options options, const Clock* clock = nullptr);
  // Any decoder (tests script one).
  PocketsphinxTranscriber(DecoderFactory factory, const Clock* clock,
                          double maxQueuedSeconds = defaultMaxQueuedSeconds);
  ~PocketsphinxTranscriber() override;

  bool isRunning() const override;
  bool isReady() const override;
  UpdateHandler onUpdate() const override { return onUpdate_; }
  void setOnUpdate(UpdateHandler handler) override { onUpdate_ = std::move(handler); }
  StatusHandler onStatus() const override { return onStatus_; }
  void setOnStatus(StatusHandler handler) override { onStatus_ = std::move(handler); }
  void start(const QString& localeId) override;
  void feed(const PcmView& buffer) override;
  void feedMono(const float* samples, std::size_t count, double sampleRate) override;
  void stop() override;
  bool isFinishing() const override { return !finishing_.empty(); }

  // The locales the installed model transcribes.
  static QStringList supportedLocales();

 private:
  enum class Kind { Partial, Final, Failed, Finished };
  struct Post {
    std::uint64_t epoch = 0;
    std::uint64_t generation = 0;
    Kind kind = Kind::Partial;
    QString text;
    double heardAt = 0;
  };
  struct Work;

  bool stale(std::uint64_t epoch) const;
  bool pastDeadline(std::uint64_t epoch) const;
  void setupFinished(std::uint64_t epoch, bool ok, const QString& error, const QString& locale);
  void nextPhrase(std::uint64_t generation);
  void handleResult(const Post& post);
  void emitUpdate(const QString& finalText, const QString& volatileText, double heardAt);
  void emitStatus(const QString& line);
  // Worker side.
  void setUp(std::uint64_t epoch);
  void decode(std::uint64_t epoch, const std::vector<float>& samples, double rate, double at);
  void decodePending();
  void decodeStep(const std::int16_t* samples, std::size_t count);
  bool step(const std::int16_t* samples, std::size_t count);
  std::size_t phraseCut(const std::int16_t* samples, std::size_t count);
  void finishUtterance();
  void closeUtterance();
  void finish(std::uint64_t epoch);
  void post(Kind kind, const QString& text, double heardAt);
  void postTo(Post post);

  DecoderFactory factory_;
  double maxQueuedSeconds_;
  const Clock& clock_;

  // Shared with the audio queue and the worker.
  mutable std::mutex lock_;
  bool running_ = false;
  bool listening_ = false;
  bool cancelled_ = false;  // being destroyed: queued work returns at once
  std::uint64_t epoch_ = 0;  // counts runs (start to stop)
  std::uint64_t stoppedEpoch_ = 0;
  double finishBy_ = 0;  // steady seconds: the stopped run's audio is decoded until then
  double queuedSeconds_ = 0;
  bool behind_ = false;

  // Main thread.
  UpdateHandler onUpdate_;
  StatusHandler onStatus_;
  std::uint64_t generation_ = 0;  // the phrase the main thread follows
  QString lastPartial_;
  std::vector<std::uint64_t> finishing_;  // stopped runs still reporting
  std::shared_ptr<PocketsphinxTranscriber> keepAlive_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const std::weak_ptr<int> aliveWeak_ = alive_;  // read by the worker; never reassigned

  std::unique_ptr<Work> work_;          // the worker's own state
  std::unique_ptr<SerialQueue> queue_;  // last: joined first on destruction
};
