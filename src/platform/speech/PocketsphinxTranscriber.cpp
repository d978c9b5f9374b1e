#include "platform/speech/PocketsphinxTranscriber.h"

#include "core/Dispatch.h"
#include "core/Log.h"
#include "core/Scheduler.h"

#include <algorithm>
#include <cmath>

namespace {
// Decode in steps of 100 ms: fewer, larger calls keep the partial-text
// lookups cheap.
constexpr std::size_t kStepSamples = 1600;

std::int16_t toPcm16(float x) {
  const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::lrint(scaled));
}
}  // namespace

struct PocketsphinxTranscriber::Work {
  std::unique_ptr<SpeechDecoder> decoder;
  std::unique_ptr<Resampler> resampler;
  std::vector<float> resampled;
  std::vector<std::int16_t> pending;
  std::uint64_t generation = 0;  // the request the open utterance belongs to
  QString lastPosted;
};

PocketsphinxTranscriber::PocketsphinxTranscriber() : PocketsphinxTranscriber(Options{}) {}

PocketsphinxTranscriber::PocketsphinxTranscriber(Options options, Scheduler* scheduler)
    : PocketsphinxTranscriber([decoder = options.decoder] { return PocketsphinxDecoder::open(decoder); },
                              scheduler, options.maxQueuedSeconds) {}

PocketsphinxTranscriber::PocketsphinxTranscriber(DecoderFactory factory, Scheduler* scheduler,
                                                 double maxQueuedSeconds)
    : factory_(std::move(factory)),
      maxQueuedSeconds_(maxQueuedSeconds),
      scheduler_(scheduler),
      work_(std::make_unique<Work>()),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("quillon.live.engine"))) {
  if (!scheduler_) {
    ownScheduler_ = std::make_unique<MainScheduler>();
    scheduler_ = ownScheduler_.get();
  }
}

PocketsphinxTranscriber::~PocketsphinxTranscriber() {
  {
    std::lock_guard<std::mutex> g(lock_);
    running_ = false;
    listening_ = false;
    ++epoch_;
  }
  if (pauseTimer_) scheduler_->cancel(pauseTimer_);
  alive_.reset();
  queue_.reset();  // queued work sees a stale epoch and returns
}

QStringList PocketsphinxTranscriber::supportedLocales() { return {QStringLiteral("en-US")}; }

bool PocketsphinxTranscriber::isRunning() const {
  std::lock_guard<std::mutex> g(lock_);
  return running_;
}

bool PocketsphinxTranscriber::isReady() const {
  std::lock_guard<std::mutex> g(lock_);
  return running_ && listening_;
}

bool PocketsphinxTranscriber::stale(std::uint64_t epoch) const {
  std::lock_guard<std::mutex> g(lock_);
  return !running_ || epoch != epoch_;
}

void PocketsphinxTranscriber::start(const QString& localeId) {
  std::uint64_t epoch;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (running_) return;
    running_ = true;
    listening_ = false;
    epoch = ++epoch_;
    ++generation_;  // results of an earlier run never match again
  }
  const QString locale = LiveSpeech::bestLocale(localeId, supportedLocales());
  std::weak_ptr<int> alive = aliveWeak_;
  // Loading the model takes a few tenths of a second: off the main thread.
  queue_->async([this, epoch, alive, locale] {
    if (stale(epoch)) return;
    DecoderSetup setup = factory_ ? factory_() : DecoderSetup{nullptr, QStringLiteral("no decoder")};
    const bool ok = setup.decoder != nullptr;
    work_->decoder = std::move(setup.decoder);
    work_->resampler.reset();
    work_->pending.clear();
    work_->generation = 0;
    Dispatch::toMain([this, alive, epoch, ok, error = setup.error, locale] {
      if (alive.lock()) setupFinished(epoch, ok, error, locale);
    });
  });
}

void PocketsphinxTranscriber::setupFinished(std::uint64_t epoch, bool ok, const QString& error,
                                            const QString& locale) {
  if (stale(epoch)) return;
  if (!ok) {
    NSLog("Marrowby: live transcription setup failed: %@", error);
    {
      std::lock_guard<std::mutex> g(lock_);
      running_ = false;
    }
    emitStatus(LiveSpeech::kUnavailable);
    return;
  }
  beginRequest();
  std::weak_ptr<int> alive = aliveWeak_;
  pauseTimer_ = scheduler_->every(pauseCheckSeconds, [this, alive] {
    if (alive.lock()) endOnPause();
  });
  emitStatus(QString());
  NSLog("Marrowby: live transcription ready (pocketsphinx, on-device, locale %@)", locale);
}

void PocketsphinxTranscriber::beginRequest() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_) return;
    const std::uint64_t generation = ++generation_;
    const std::uint64_t epoch = epoch_;
    listening_ = true;
    // Queued under the lock, so it reaches the worker before any audio fed
    // for this request.
    queue_->async([this, epoch, generation] {
      if (stale(epoch) || !work_->decoder || work_->generation == generation) return;
      work_->decoder->begin();
      work_->generation = generation;
      work_->lastPosted.clear();
    });
  }
  lastPartial_.clear();
  lastChange_ = scheduler_->clock().uptime();
}

void PocketsphinxTranscriber::endOnPause() {
  if (lastPartial_.isEmpty()) return;
  const double now = scheduler_->clock().uptime();
  if (now - lastChange_ < pauseSeconds - 1e-6) return;  // timer ticks add up with rounding
  lastChange_ = now;
  std::uint64_t epoch, generation;
  {
    std::lock_guard<std::mutex> g(lock_);
    epoch = epoch_;
    generation = generation_;
  }
  queue_->async([this, epoch, generation] {
    if (stale(epoch) || !work_->decoder || work_->generation != generation) return;
    decodePending();
    if (work_->generation == generation) finishUtterance();
  });
}

void PocketsphinxTranscriber::handleResult(std::uint64_t generation, Kind kind, const QString& text) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (generation != generation_ || !running_) return;
  }
  const QString words = LiveSpeech::trimmed(text);
  switch (kind) {
    case Kind::Partial:
      if (words.isEmpty() || words == lastPartial_) return;
      lastPartial_ = words;
      lastChange_ = scheduler_->clock().uptime();
      emitUpdate(QString(), words);
      return;
    case Kind::Final:
      if (!words.isEmpty()) emitUpdate(words, QString());
      beginRequest();
      return;
    case Kind::Failed:
      if (!lastPartial_.isEmpty()) emitUpdate(lastPartial_, QString());
      beginRequest();
      return;
  }
}

void PocketsphinxTranscriber::emitUpdate(const QString& finalText, const QString& volatileText) {
  if (UpdateHandler handler = onUpdate_) handler(finalText, volatileText);
}

void PocketsphinxTranscriber::emitStatus(const QString& line) {
  if (StatusHandler handler = onStatus_) handler(line);
}

void PocketsphinxTranscriber::feed(const PcmView& buffer) {
  if (buffer.channels <= 1) {
    feedMono(buffer.samples, buffer.frames, buffer.sampleRate);
    return;
  }
  const std::vector<float> mono = LiveSpeech::downmix(buffer);
  feedMono(mono.data(), mono.size(), buffer.sampleRate);
}

void PocketsphinxTranscriber::feedMono(const float* samples, std::size_t count, double sampleRate) {
  if (!samples || count == 0 || !(sampleRate > 0)) return;
  const double seconds = static_cast<double>(count) / sampleRate;
  std::uint64_t epoch;
  bool accept, noteBehind = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_ || !listening_) return;
    accept = queuedSeconds_ + seconds <= maxQueuedSeconds_;
    if (accept) {
      queuedSeconds_ += seconds;
    } else {
      noteBehind = !behind_;
      behind_ = true;
    }
    epoch = epoch_;
  }
  if (noteBehind) NSLog("Marrowby: live transcription is behind; dropping audio until it catches up");
  if (!accept) return;
  std::vector<float> copy(samples, samples + count);
  queue_->async([this, epoch, copy = std::move(copy), sampleRate, seconds] {
    decode(epoch, copy, sampleRate);
    std::lock_guard<std::mutex> g(lock_);
    queuedSeconds_ = std::max(0.0, queuedSeconds_ - seconds);
    if (behind_ && queuedSeconds_ <= maxQueuedSeconds_ / 2) behind_ = false;
  });
}

void PocketsphinxTranscriber::decode(std::uint64_t epoch, const std::vector<float>& samples, double rate) {
  Work& w = *work_;
  if (stale(epoch) || !w.decoder || w.generation == 0) return;
  if (!w.resampler || w.resampler->inRate() != rate)
    w.resampler = std::make_unique<Resampler>(rate, SpeechDecoder::sampleRate);
  w.resampled.clear();
  w.resampler->process(samples.data(), samples.size(), w.resampled);
  for (float x : w.resampled) w.pending.push_back(toPcm16(x));
  if (w.pending.size() >= kStepSamples) decodePending();
}

void PocketsphinxTranscriber::decodePending() {
  Work& w = *work_;
  if (w.pending.empty()) return;
  const SpeechDecoder::Step step = w.decoder->process(w.pending.data(), w.pending.size());
  w.pending.clear();
  if (!step.ok) {
    post(w.generation, Kind::Failed, {});
    w.decoder->begin();
    ++w.generation;
    w.lastPosted.clear();
    return;
  }
  if (!step.partial.isEmpty() && step.partial != w.lastPosted) {
    w.lastPosted = step.partial;
    post(w.generation, Kind::Partial, step.partial);
  }
  if (step.speechEnded) finishUtterance();
}

// Ends the open utterance and opens the next one at once, so no audio falls
// between requests; the main thread's next request takes it over.
void PocketsphinxTranscriber::finishUtterance() {
  Work& w = *work_;
  const SpeechDecoder::Result result = w.decoder->end();
  post(w.generation, result.ok ? Kind::Final : Kind::Failed, result.text);
  w.decoder->begin();
  ++w.generation;
  w.lastPosted.clear();
}

void PocketsphinxTranscriber::post(std::uint64_t generation, Kind kind, const QString& text) {
  std::weak_ptr<int> alive = aliveWeak_;
  Dispatch::toMain([this, alive, generation, kind, text] {
    if (alive.lock()) handleResult(generation, kind, text);
  });
}

void PocketsphinxTranscriber::stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_) return;
    running_ = false;
    listening_ = false;
    ++epoch_;
  }
  if (pauseTimer_) scheduler_->cancel(pauseTimer_);
  pauseTimer_ = 0;
  lastPartial_.clear();
  // The phrase in progress is dropped with the decoder.
  queue_->async([this] {
    work_->decoder.reset();
    work_->resampler.reset();
    work_->pending.clear();
    work_->generation = 0;
  });
}
