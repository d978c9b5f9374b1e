#include "platform/speech/PocketsphinxDecoder.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

namespace {
// The library's logging is one process-wide stream, and a decoder's set-up
// (re)opens it: decoders set up at the same moment (the "You" and layered
// transcribers start together) would close it under one another. Logging
// is switched off once, and set-ups take turns.
std::mutex& setupLock() {
  static std::mutex lock;
  static std::once_flag quiet;
  std::call_once(quiet, [] { err_set_logfp(nullptr); });
  return lock;
}

// A grammar that accepts exactly the given phrases, in the recogniser's
// lower-case word spelling.
QByteArray grammarOf(const QStringList& phrases) {
  static const QRegularExpression notWord(QStringLiteral("[^a-z' ]+"));
  QStringList alternatives;
  for (const QString& phrase : phrases) {
    const QString words = phrase.toLower().replace(notWord, QStringLiteral(" ")).simplified();
    if (!words.isEmpty()) alternatives << words;
  }
  return QStringLiteral("#JSGF V1.0; grammar quillon; public <phrase> = %1;")
      .arg(alternatives.join(QStringLiteral(" | ")))
      .toUtf8();
}
std::atomic<int> gLoads{0};

// The noise floor's peak, in 16-bit steps (white, about -66 dBFS).
constexpr int kFloor = 16;

// The longest first utterance heard twice, from a second before its speech
// began. In a longer one the library updates the mean itself once it has
// heard about 8 s of speech, and hearing it again would hold up the live
// engine.
constexpr std::size_t kMaxKept = 10 * 16000;
constexpr std::size_t kBeforeSpeech = 16000;

// Idle decoders by their options. Never destroyed: the library's teardown at
// process exit is not worth its risk.
struct Pool {
  static constexpr std::size_t maxIdle = 4;  // per kind; more than three engines never run at once
  std::mutex lock;
  std::map<QString, std::vector<std::unique_ptr<SpeechDecoder>>> idle;
  static Pool& instance() {
    static Pool* pool = new Pool;
    return *pool;
  }
};

QString poolKey(const PocketsphinxDecoder::Options& o) {
  return o.modelDir + QLatin1Char('\n') + (o.fastSearch ? QStringLiteral("fast") : QStringLiteral("full")) +
         QLatin1Char('\n') + o.grammarPhrases.join(QLatin1Char('|'));
}

cmn_t* meanOf(ps_decoder_s* ps) {
  feat_t* feat = ps_get_feat(ps);
  return feat ? feat->cmn_struct : nullptr;
}

// A pooled decoder, handed back to the pool when its user lets go.
class Pooled final : public SpeechDecoder {
 public:
  Pooled(std::unique_ptr<SpeechDecoder> inner, QString key) : inner_(std::move(inner)), key_(std::move(key)) {}
  ~Pooled() override {
    Pool& pool = Pool::instance();
    std::lock_guard<std::mutex> g(pool.lock);
    auto& idle = pool.idle[key_];
    if (idle.size() < Pool::maxIdle) idle.push_back(std::move(inner_));
  }
  bool begin() override { return inner_->begin(); }
  Step process(const std::int16_t* samples, std::size_t count) override { return inner_->process(samples, count); }
  Result end() override { return inner_->end(); }

 private:
  std::unique_ptr<SpeechDecoder> inner_;
  QString key_;
};
}  // namespace

int PocketsphinxDecoder::modelLoads() { return gLoads.load(); }

DecoderSetup PocketsphinxDecoder::shared(const Options& options) {
  const QString key = poolKey(options);
  std::unique_ptr<SpeechDecoder> decoder;
  {
    Pool& pool = Pool::instance();
    std::lock_guard<std::mutex> g(pool.lock);
    auto& idle = pool.idle[key];
    if (!idle.empty()) {
      decoder = std::move(idle.back());
      idle.pop_back();
    }
  }
  if (!decoder) {
    DecoderSetup setup = open(options);
    if (!setup.decoder) return setup;
    decoder = std::move(setup.decoder);
  }
  return {std::make_unique<Pooled>(std::move(decoder), key), {}};
}

DecoderSetup PocketsphinxDecoder::open(const Options& options) {
  const QString hmm = options.modelDir + QStringLiteral("/en-us");
  const QString lm = options.modelDir + QStringLiteral("/en-us.lm.bin");
  const QString dict = options.modelDir + QStringLiteral("/cmudict-en-us.dict");
  for (const QString& path : {hmm, lm, dict})
    if (!QFileInfo::exists(path)) return {nullptr, QStringLiteral("speech model missing: %1").arg(path)};

  const QByteArray hmmPath = hmm.toLocal8Bit(), lmPath = lm.toLocal8Bit(), dictPath = dict.toLocal8Bit();
  const char* flat = options.fastSearch ? "no" : "yes";
  std::lock_guard<std::mutex> turn(setupLock());
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmmPath.constData(), "-lm", lmPath.constData(),
                                 "-dict", dictPath.constData(), "-dither", "yes", "-seed", "1", "-fwdflat", flat,
                                 "-bestpath", flat, nullptr);
  if (!config) return {nullptr, QStringLiteral("pocketsphinx refused its configuration")};
  ps_decoder_t* ps = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (!ps) return {nullptr, QStringLiteral("pocketsphinx could not load the model in %1").arg(options.modelDir)};
  ++gLoads;

  if (!options.grammarPhrases.isEmpty()) {
    const QByteArray grammar = grammarOf(options.grammarPhrases);
    if (ps_set_jsgf_string(ps, "grammar", grammar.constData()) < 0 || ps_set_search(ps, "grammar") < 0) {
      ps_free(ps);
      return {nullptr, QStringLiteral("pocketsphinx refused the grammar")};
    }
  }
  return {std::unique_ptr<SpeechDecoder>(new PocketsphinxDecoder(ps)), {}};
}

PocketsphinxDecoder::PocketsphinxDecoder(ps_decoder_s* ps) : ps_(ps) {
  if (const cmn_t* cmn = meanOf(ps_)) defaultMean_.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
}

PocketsphinxDecoder::~PocketsphinxDecoder() {
  if (open_) ps_end_utt(ps_);
  ps_free(ps_);
}

bool PocketsphinxDecoder::begin() {
  if (open_) ps_end_utt(ps_);
  open_ = ps_start_utt(ps_) >= 0;
  inSpeech_ = false;
  kept_.clear();
  first_ = open_ && !meanLearnt();
  keeping_ = first_;
  keptSpeech_ = false;
  return open_;
}

// The library starts the cepstral mean from the model's default and first
// sets it from the audio when an utterance its detector took for speech
// ends.
bool PocketsphinxDecoder::meanLearnt() const {
  const cmn_t* cmn = meanOf(ps_);
  return cmn && cmn->nframe > 0;
}

// Back to the default, as the model loaded.
void PocketsphinxDecoder::forgetMean() {
  cmn_t* cmn = meanOf(ps_);
  if (!cmn || static_cast<std::size_t>(cmn->veclen) != defaultMean_.size()) return;
  for (int i = 0; i < cmn->veclen; ++i) {
    cmn->cmn_mean[i] = defaultMean_[static_cast<std::size_t>(i)];
    cmn->sum[i] = 0;
  }
  cmn->nframe = 0;
}

SpeechDecoder::Step PocketsphinxDecoder::process(const std::int16_t* samples, std::size_t count) {
  Step step;
  floored_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    const int floor = static_cast<int>(noise_ % (2 * kFloor + 1)) - kFloor;
    floored_[i] = static_cast<std::int16_t>(std::clamp(samples[i] + floor, -32768, 32767));
  }
  if (keeping_) {
    keeping_ = kept_.size() + count <= kMaxKept;
    if (keeping_) kept_.insert(kept_.end(), floored_.begin(), floored_.end());
    else std::vector<std::int16_t>().swap(kept_);
  }
  if (!open_ || ps_process_raw(ps_, floored_.data(), count, FALSE, FALSE) < 0) {
    step.ok = false;
    return step;
  }
  const bool speaking = ps_get_in_speech(ps_) != 0;
  // Before any speech only the last second is worth hearing again: a phrase
  // may open on a long quiet.
  keptSpeech_ = keptSpeech_ || speaking;
  if (keeping_ && !keptSpeech_ && kept_.size() > 2 * kBeforeSpeech)
    kept_.erase(kept_.begin(), kept_.end() - static_cast<long>(kBeforeSpeech));
  step.speechEnded = inSpeech_ && !speaking;
  inSpeech_ = speaking;
  step.partial = hypothesis();
  return step;
}

SpeechDecoder::Result PocketsphinxDecoder::end() {
  if (!open_) return {false, {}};
  open_ = false;
  inSpeech_ = false;
  if (ps_end_utt(ps_) < 0) return {false, {}};
  Result result{true, hypothesis()};
  if (first_ && meanLearnt()) {
    // Learnt from no words: the quiet a fresh detector takes for speech,
    // before it has learnt the noise. A mean from it is far worse than the
    // default; the next utterance tries again.
    if (result.text.trimmed().isEmpty()) {
      forgetMean();
    } else if (keeping_) {
      const Result again = hearAgain();
      if (again.ok) result = again;  // else the first hearing stands
    }
  }
  first_ = keeping_ = false;
  std::vector<std::int16_t>().swap(kept_);
  return result;
}

// The first utterance after the model loads is heard against the model's
// default mean, far from what a microphone, a call or a synthetic voice
// gives: it lost most of its words (after a quiet second, 28 of 203 in six
// voices, against 143 for the same sentences heard again). Now that the
// mean is set from it, it is decoded once more and that text answers.
// The mean is left as the first hearing set it: the utterance counts once.
SpeechDecoder::Result PocketsphinxDecoder::hearAgain() {
  cmn_t* cmn = meanOf(ps_);
  const std::vector<float> mean(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen), sum(cmn->sum, cmn->sum + cmn->veclen);
  const int frames = cmn->nframe;
  Result result{false, {}};
  if (ps_start_utt(ps_) >= 0) {
    const bool ok = ps_process_raw(ps_, kept_.data(), kept_.size(), FALSE, FALSE) >= 0;
    if (ps_end_utt(ps_) >= 0 && ok) result = {true, hypothesis()};
  }
  std::copy(mean.begin(), mean.end(), cmn->cmn_mean);
  std::copy(sum.begin(), sum.end(), cmn->sum);
  cmn->nframe = frames;
  return result;
}

QString PocketsphinxDecoder::hypothesis() const {
  const char* hyp = ps_get_hyp(ps_, nullptr);
  return hyp ? QString::fromUtf8(hyp) : QString();
}
