#pragma once
#include "platform/speech/LiveTranscribing.h"
#include "platform/speech/PocketsphinxDecoder.h"
#include "platform/speech/Resampler.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Scheduler;
class SerialQueue;

// The on-device recogniser behind live transcription: pocketsphinx fed 16 kHz
// mono. Requests follow one another: one ends when the decoder hears the
// speech end, when the partial text has stood still for `pauseSeconds`, or
// when decoding fails; each end opens the next at once. Partial text is
// volatile, the end of a request is final.
//
// Decoding runs on the engine's own serial queue, never on the caller's:
// `feedMono` copies the block and returns. A slow decoder queues up to
// `maxQueuedSeconds` of audio; past that new blocks are dropped (logged once)
// until it has caught up.
class PocketsphinxTranscriber final : public LiveTranscribing {
 public:
  using DecoderFactory = std::function<DecoderSetup()>;
  static constexpr double pauseSeconds = 1.6;
  static constexpr double pauseCheckSeconds = 0.4;
  static constexpr double defaultMaxQueuedSeconds = 30;

  struct Options {
    PocketsphinxDecoder::Options decoder;
    double maxQueuedSeconds = defaultMaxQueuedSeconds;
  };

  // `scheduler` paces the pause check on the main thread; none: a timer of its own.
  PocketsphinxTranscriber();
  explicit PocketsphinxTranscriber(Options options, Scheduler* scheduler = nullptr);
  // Any decoder (tests script one).
  PocketsphinxTranscriber(DecoderFactory factory, Scheduler* scheduler,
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

  // The locales the installed model transcribes.
  static QStringList supportedLocales();

 private:
  enum class Kind { Partial, Final, Failed };
  struct Work;

  bool stale(std::uint64_t epoch) const;
  void setupFinished(std::uint64_t epoch, bool ok, const QString& error, const QString& locale);
  void beginRequest();
  void endOnPause();
  void handleResult(std::uint64_t generation, Kind kind, const QString& text);
  void emitUpdate(const QString& finalText, const QString& volatileText);
  void emitStatus(const QString& line);
  // Worker side.
  void decode(std::uint64_t epoch, const std::vector<float>& samples, double rate);
  void decodePending();
  void finishUtterance();
  void post(std::uint64_t generation, Kind kind, const QString& text);

  DecoderFactory factory_;
  double maxQueuedSeconds_;
  std::unique_ptr<Scheduler> ownScheduler_;
  Scheduler* scheduler_;

  // Shared with the audio queue and the worker.
  mutable std::mutex lock_;
  bool running_ = false;
  bool listening_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t epoch_ = 0;
  double queuedSeconds_ = 0;
  bool behind_ = false;

  // Main thread.
  UpdateHandler onUpdate_;
  StatusHandler onStatus_;
  std::uint64_t pauseTimer_ = 0;
  QString lastPartial_;
  double lastChange_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const std::weak_ptr<int> aliveWeak_ = alive_;  // read by the worker; never reassigned

  std::unique_ptr<Work> work_;          // the worker's own state
  std::unique_ptr<SerialQueue> queue_;  // last: joined first on destruction
};
