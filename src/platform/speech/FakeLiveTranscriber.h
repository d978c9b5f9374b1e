#pragma once
#include "core/Clock.h"
#include "core/Dispatch.h"
#include "platform/speech/LiveTranscribing.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A scripted engine: setup finishes on the next main-loop turn (or fails when
// `failSetup` is set), audio fed while ready is kept, and the test speaks
// through `say` and `guess` (heard at `heardAt`, the wall clock when unset).
class FakeLiveTranscriber final : public LiveTranscribing {
 public:
  bool failSetup = false;
  int starts = 0;
  int stops = 0;
  QString localeId;

  bool isRunning() const override {
    std::lock_guard<std::mutex> g(lock_);
    return running_;
  }
  bool isReady() const override {
    std::lock_guard<std::mutex> g(lock_);
    return running_ && ready_;
  }
  UpdateHandler onUpdate() const override { return onUpdate_; }
  void setOnUpdate(UpdateHandler handler) override { onUpdate_ = std::move(handler); }
  StatusHandler onStatus() const override { return onStatus_; }
  void setOnStatus(StatusHandler handler) override { onStatus_ = std::move(handler); }

  void start(const QString& locale) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (running_) return;
      running_ = true;
      ready_ = false;
    }
    ++starts;
    localeId = locale;
    // The posted setup holds only a weak copy of `alive_`, so a fake destroyed before the
    // main-loop turn is never touched.
    std::weak_ptr<int> alive = alive_;
    // `failSetup` is read here, so setting it after `start` does not change this setup.
    const bool fail = failSetup;
    Dispatch::toMain([this, alive, fail] {
      // A `stop` before this turn leaves `running_` false, so the setup returns and reports no
      // status.
      if (!alive.lock() || !isRunning()) return;
      {
        std::lock_guard<std::mutex> g(lock_);
        // On failure `running_` also drops, so `isRunning` reads false and a later `start` can run
        // again.
        running_ = !fail;
        ready_ = !fail;
      }
      if (onStatus_) onStatus_(fail ? LiveSpeech::kUnavailable : QString());
    });
  }
  void feed(const PcmView& buffer) override {
    const std::vector<float> mono = LiveSpeech::downmix(buffer);
    feedMono(mono.data(), mono.size(), buffer.sampleRate);
  }
  void feedMono(const float* samples, std::size_t count, double sampleRate) override {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_ || !ready_ || count == 0) return;
    heard_.insert(heard_.end(), samples, samples + count);
    // Only the latest block's rate is kept; blocks at different rates are stored side by side.
    rate_ = sampleRate;
  }
  void stop() override {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_) return;
    running_ = false;
    ready_ = false;
    ++stops;
  }

  // What the engine heard while ready.
  std::vector<float> heard() const {
    std::lock_guard<std::mutex> g(lock_);
    return heard_;
  }
  double heardRate() const {
    std::lock_guard<std::mutex> g(lock_);
    return rate_;
  }
  // Reports text as an engine does: trimmed, never empty.
  void say(const QString& text, std::optional<double> heardAt = {}) {
    report(LiveSpeech::trimmed(text), {}, heardAt);
  }
  void guess(const QString& text, std::optional<double> heardAt = {}) {
    report({}, LiveSpeech::trimmed(text), heardAt);
  }

 private:
  void report(const QString& finalText, const QString& volatileText, std::optional<double> heardAt) {
    // Nothing reaches the handler once stopped, or when both texts trimmed to empty.
    if (!isRunning() || (finalText.isEmpty() && volatileText.isEmpty())) return;
    if (UpdateHandler handler = onUpdate_) handler(finalText, volatileText, heardAt.value_or(SystemClock::shared().now()));
  }
  mutable std::mutex lock_;
  bool running_ = false;
  bool ready_ = false;
  std::vector<float> heard_;
  double rate_ = 0;
  UpdateHandler onUpdate_;
  StatusHandler onStatus_;
  // Its value is never read; it exists only so weak copies can tell that this object is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
