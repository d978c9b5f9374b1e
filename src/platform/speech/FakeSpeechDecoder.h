#pragma once
#include "platform/speech/SpeechDecoder.h"

#include <memory>
#include <mutex>
#include <optional>

// A decoder whose answers a test scripts; every call runs on the engine's
// worker, so the script is shared under a lock.
class FakeSpeechDecoder final : public SpeechDecoder {
 public:
  struct Script {
    QString partial;                   // the guess every step answers
    std::optional<QString> finalText;  // what `end` answers; none: the guess
    bool failNextStep = false;         // once
    bool failEnd = false;
    bool endSpeechNextStep = false;    // once: the end-pointer fires
    std::size_t samples = 0;
    int begins = 0;
    int ends = 0;
  };
  class Shared {
   public:
    template <typename F>
    auto with(F&& f) {
      std::lock_guard<std::mutex> g(lock_);
      return f(script_);
    }

   private:
    std::mutex lock_;
    Script script_;
  };

  // A factory result; `refuse` makes setup fail with that reason.
  static DecoderSetup open(std::shared_ptr<Shared> shared, const QString& refuse = {}) {
    if (!refuse.isEmpty()) return {nullptr, refuse};
    return {std::make_unique<FakeSpeechDecoder>(std::move(shared)), {}};
  }
  explicit FakeSpeechDecoder(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  bool begin() override {
    return shared_->with([](Script& s) {
      ++s.begins;
      return true;
    });
  }
  Step process(const std::int16_t*, std::size_t count) override {
    return shared_->with([count](Script& s) {
      Step step;
      s.samples += count;
      if (s.failNextStep) {
        s.failNextStep = false;
        step.ok = false;
        return step;
      }
      step.partial = s.partial;
      step.speechEnded = s.endSpeechNextStep;
      s.endSpeechNextStep = false;
      return step;
    });
  }
  Result end() override {
    return shared_->with([](Script& s) {
      ++s.ends;
      if (s.failEnd) return Result{false, {}};
      return Result{true, s.finalText.value_or(s.partial)};
    });
  }

 private:
  std::shared_ptr<Shared> shared_;
};
