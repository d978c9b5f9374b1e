#include "platform/speech/PocketsphinxTranscriber.h"

#include "core/Clock.h"
#include "core/Dispatch.h"
#include "core/Log.h"
#include "platform/speech/Resampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// Decode in steps of 100 ms: fewer, larger calls keep the partial-text
// lookups cheap.
constexpr std::size_t kStepSamples = 1600;
constexpr double kRate = SpeechDecoder::sampleRate;

// The level watch: 10 ms frames; a frame is quiet this far below the recent
// peak (which falls this fast) or below the silence level. A long phrase
// ends at a short dip; a pause needs a longer one.
constexpr std::size_t kFrame = 160;
constexpr double kDipDb = 12;
constexpr double kSilenceDb = -60;
constexpr int kDipFrames = 6;
constexpr int kPauseQuietFrames = 30;
constexpr double kPeakFallPerFrame = 0.05;

std::int16_t toPcm16(float x) {
  const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

double frameDb(const std::int16_t* s) {
  double sum = 0;
  for (std::size_t i = 0; i < kFrame; ++i) sum += static_cast<double>(s[i]) * s[i];
  return 10 * std::log10(sum / kFrame / (32768.0 * 32768.0) + 1e-10);
}

double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

struct PocketsphinxTranscriber::Work {
  std::uint64_t epoch = 0;  // the run the decoder serves; 0: none
  std::unique_ptr<SpeechDecoder> decoder;
  std::unique_ptr<Resampler> resampler;
  std::vector<float> resampled;
  std::vector<std::int16_t> pending;
  double pendingAt = 0;          // wall time at the end of the newest audio taken
  std::uint64_t generation = 0;  // the open phrase
  QString lastPosted;
  double textAt = 0;             // when the open phrase's guess last changed
  std::size_t phraseSamples = 0;
  std::size_t textSamples = 0;   // how far into the phrase the guess last changed
  double peakDb = -100;
  int quietFrames = 0;

  void openPhrase() {
    decoder->begin();
    ++generation;
    lastPosted.clear();
    textAt = 0;
    phraseSamples = 0;
    textSamples = 0;
  }
};

PocketsphinxTranscriber::PocketsphinxTranscriber() : PocketsphinxTranscriber(Options{}) {}

PocketsphinxTranscriber::PocketsphinxTranscriber(Options options, const Clock* clock)
    : PocketsphinxTranscriber([decoder = options.decoder] { return PocketsphinxDecoder::shared(decoder); },
                              clock, options.maxQueuedSeconds) {}

PocketsphinxTranscriber::PocketsphinxTranscriber(DecoderFactory factory, const Clock* clock,
                                                 double maxQueuedSeconds)
    : factory_(std::move(factory)),
      maxQueuedSeconds_(maxQueuedSeconds),
      clock_(clock ? *clock : SystemClock::shared()),
      work_(std::make_unique<Work>()),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("quillon.live.engine"))) {}

PocketsphinxTranscriber::~PocketsphinxTranscriber() {
  {
    std::lock_guard<std::mutex> g(lock_);
    running_ = false;
    listening_ = false;
    cancelled_ = true;
  }
  alive_.reset();
  queue_.reset();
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
  return cancelled_ || !running_ || epoch != epoch_;
}

bool PocketsphinxTranscriber::pastDeadline(std::uint64_t epoch) const {
  std::lock_guard<std::mutex> g(lock_);
  return cancelled_ || (epoch == stoppedEpoch_ && steadyNow() > finishBy_);
}

void PocketsphinxTranscriber::start(const QString& localeId) {
  std::uint64_t epoch;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (running_) return;
    running_ = true;
    listening_ = false;
    epoch = ++epoch_;
  }
  const QString locale = LiveSpeech::bestLocale(localeId, supportedLocales());
  std::weak_ptr<int> alive = aliveWeak_;
  queue_->async([this, epoch, alive, locale] {
    if (stale(epoch)) return;
    QString error;
    if (factory_) {
      DecoderSetup setup = factory_();
      error = setup.error;
      work_->decoder = std::move(setup.decoder);
    } else {
      error = QStringLiteral("no decoder");
    }
    const bool ok = work_->decoder != nullptr;
    if (ok) setUp(epoch);
    Dispatch::toMain([this, alive, epoch, ok, error, locale] {
      if (alive.lock()) setupFinished(epoch, ok, error, locale);
    });
  });
}

// Worker: the first phrase opens with the decoder, so the audio that follows
// `listening_` always has a phrase to go to.
void PocketsphinxTranscriber::setUp(std::uint64_t epoch) {
  Work& w = *work_;
  w.epoch = epoch;
  w.resampler.reset();
  w.pending.clear();
  w.generation = 0;
  w.peakDb = -100;
  w.quietFrames = 0;
  w.openPhrase();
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
  {
    std::lock_guard<std::mutex> g(lock_);
    listening_ = true;
  }
  nextPhrase(1);
  emitStatus(QString());
  NSLog("Marrowby: live transcription ready (pocketsphinx, on-device, locale %@)", locale);
}

void PocketsphinxTranscriber::nextPhrase(std::uint64_t generation) {
  generation_ = generation;
  lastPartial_.clear();
}

void PocketsphinxTranscriber::handleResult(const Post& post) {
  if (post.kind == Kind::Finished) {
    std::erase(finishing_, post.epoch);
    if (!finishing_.empty()) return;
    // Last: letting go may end this object.
    std::shared_ptr<PocketsphinxTranscriber> self = std::move(keepAlive_);
    return;
  }
  bool current;
  {
    std::lock_guard<std::mutex> g(lock_);
    current = running_ && post.epoch == epoch_;
  }
  const QString words = LiveSpeech::trimmed(post.text);
  if (!current) {
    // A stopped run reports what it had heard, and nothing it was guessing.
    const bool finishing = std::find(finishing_.begin(), finishing_.end(), post.epoch) != finishing_.end();
    if (finishing && post.kind != Kind::Partial && !words.isEmpty()) emitUpdate(words, QString(), post.heardAt);
    return;
  }
  if (post.generation < generation_) return;  // a phrase already ended here
  if (post.generation > generation_) nextPhrase(post.generation);  // the worker moved on by itself
  switch (post.kind) {
    case Kind::Partial:
      if (words.isEmpty() || words == lastPartial_) return;
      lastPartial_ = words;
      emitUpdate(QString(), words, post.heardAt);
      return;
    case Kind::Final:
    case Kind::Failed:  // the text is the phrase's last guess
      nextPhrase(post.generation + 1);
      if (!words.isEmpty()) emitUpdate(words, QString(), post.heardAt);
      return;
    case Kind::Finished:
      return;
  }
}

void PocketsphinxTranscriber::emitUpdate(const QString& finalText, const QString& volatileText, double heardAt) {
  if (UpdateHandler handler = onUpdate_) handler(finalText, volatileText, heardAt);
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
  const double at = clock_.now();
  std::vector<float> copy(samples, samples + count);
  bool noteBehind = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_ || !listening_) return;
    if (queuedSeconds_ + seconds > maxQueuedSeconds_) {
      noteBehind = !behind_;
      behind_ = true;
    } else {
      queuedSeconds_ += seconds;
      // Queued under the lock, so no block can land behind a stop's finish.
      queue_->async([this, epoch = epoch_, copy = std::move(copy), sampleRate, seconds, at] {
        decode(epoch, copy, sampleRate, at);
        std::lock_guard<std::mutex> g(lock_);
        queuedSeconds_ = std::max(0.0, queuedSeconds_ - seconds);
        if (behind_ && queuedSeconds_ <= maxQueuedSeconds_ / 2) behind_ = false;
      });
    }
  }
  if (noteBehind) NSLog("Marrowby: live transcription is behind; dropping audio until it catches up");
}

void PocketsphinxTranscriber::decode(std::uint64_t epoch, const std::vector<float>& samples, double rate,
                                     double at) {
  Work& w = *work_;
  if (w.epoch != epoch || !w.decoder || pastDeadline(epoch)) return;
  if (!w.resampler || w.resampler->inRate() != rate) w.resampler = std::make_unique<Resampler>(rate, kRate);
  w.resampled.clear();
  w.resampler->process(samples.data(), samples.size(), w.resampled);
  for (float x : w.resampled) w.pending.push_back(toPcm16(x));
  w.pendingAt = at;
  // Whole steps only, the rest waits for the next block: how the audio was
  // cut into blocks (which follows how busy the machine is) must not change
  // what the decoder, its cepstral mean and the phrase ends see.
  std::size_t from = 0;
  for (; w.pending.size() - from >= kStepSamples; from += kStepSamples) decodeStep(w.pending.data() + from, kStepSamples);
  w.pending.erase(w.pending.begin(), w.pending.begin() + static_cast<long>(from));
}

// What is left at a stop, less than a step.
void PocketsphinxTranscriber::decodePending() {
  Work& w = *work_;
  decodeStep(w.pending.data(), w.pending.size());
  w.pending.clear();
}

void PocketsphinxTranscriber::decodeStep(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return;
  const std::size_t cut = phraseCut(samples, count);
  if (cut == 0) {
    step(samples, count);
  } else {
    if (step(samples, cut)) finishUtterance();
    step(samples + cut, count - cut);
  }
}

// Where in the step a long phrase should end: at the first dip once it has
// run `longPhraseSeconds`, or at `maxPhraseSeconds` with no dip; 0: nowhere.
std::size_t PocketsphinxTranscriber::phraseCut(const std::int16_t* samples, std::size_t count) {
  Work& w = *work_;
  const auto longAt = static_cast<std::size_t>(longPhraseSeconds * kRate);
  const auto maxAt = static_cast<std::size_t>(maxPhraseSeconds * kRate);
  for (std::size_t end = kFrame; end <= count; end += kFrame) {
    const double db = frameDb(samples + end - kFrame);
    w.peakDb = std::max(db, w.peakDb - kPeakFallPerFrame);
    w.quietFrames = db < w.peakDb - kDipDb || db < kSilenceDb ? w.quietFrames + 1 : 0;
    const std::size_t length = w.phraseSamples + end;
    if (length >= maxAt || (length >= longAt && w.quietFrames >= kDipFrames)) return end;
  }
  return 0;
}

// One decoding step; false when the phrase ended in it (by the decoder's
// end-pointer or a failure), so the next phrase is already open.
bool PocketsphinxTranscriber::step(const std::int16_t* samples, std::size_t count) {
  Work& w = *work_;
  if (count == 0) return true;
  const SpeechDecoder::Step result = w.decoder->process(samples, count);
  w.phraseSamples += count;
  if (!result.ok) {
    post(Kind::Failed, w.lastPosted, w.textAt > 0 ? w.textAt : w.pendingAt);
    w.openPhrase();
    return false;
  }
  if (!result.partial.isEmpty() && result.partial != w.lastPosted) {
    w.lastPosted = result.partial;
    w.textAt = w.pendingAt;
    w.textSamples = w.phraseSamples;
    post(Kind::Partial, result.partial, w.pendingAt);
  }
  // The pause is measured in audio, not on a clock (a decoder that has
  // fallen behind must not end a phrase in the middle of the words), and
  // only counts once the level has dropped: the guess can stand still for
  // a while as someone goes on talking.
  const bool paused = !w.lastPosted.isEmpty() && w.quietFrames >= kPauseQuietFrames &&
                      w.phraseSamples - w.textSamples >= static_cast<std::size_t>(pauseSeconds * kRate);
  if (!result.speechEnded && !paused) return true;
  finishUtterance();
  return false;
}

// Ends the open phrase and opens the next one at once, so no audio falls
// between phrases.
void PocketsphinxTranscriber::finishUtterance() {
  closeUtterance();
  work_->openPhrase();
}

void PocketsphinxTranscriber::closeUtterance() {
  Work& w = *work_;
  const SpeechDecoder::Result result = w.decoder->end();
  const double at = w.textAt > 0 ? w.textAt : w.pendingAt;
  if (result.ok) post(Kind::Final, result.text, at);
  else post(Kind::Failed, w.lastPosted, at);
}

// Worker, behind every block the stopped run took: decode what is left and
// end the phrase in progress as final.
void PocketsphinxTranscriber::finish(std::uint64_t epoch) {
  Work& w = *work_;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (cancelled_) return;
  }
  if (w.epoch == epoch && w.decoder) {
    if (!pastDeadline(epoch)) decodePending();
    w.pending.clear();
    closeUtterance();
    w.decoder.reset();  // a pooled decoder goes back for the next engine
    w.resampler.reset();
    w.epoch = 0;
  }
  postTo(Post{epoch, 0, Kind::Finished, {}, 0});
}

void PocketsphinxTranscriber::post(Kind kind, const QString& text, double heardAt) {
  postTo(Post{work_->epoch, work_->generation, kind, text, heardAt});
}

void PocketsphinxTranscriber::postTo(Post post) {
  std::weak_ptr<int> alive = aliveWeak_;
  Dispatch::toMain([this, alive, post = std::move(post)] {
    if (alive.lock()) handleResult(post);
  });
}

void PocketsphinxTranscriber::stop() {
  std::uint64_t epoch;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_) return;
    running_ = false;
    listening_ = false;
    epoch = epoch_;
    stoppedEpoch_ = epoch;
    finishBy_ = steadyNow() + finishSeconds;
    queue_->async([this, epoch] { finish(epoch); });
  }
  lastPartial_.clear();
  finishing_.push_back(epoch);
  if (!keepAlive_) keepAlive_ = weak_from_this().lock();
}
