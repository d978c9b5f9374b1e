#pragma once
#include "platform/speech/SpeechDecoder.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// A decoder whose answers a test scripts; every call runs on the engine's
// worker, so the script is shared under a lock.
class FakeSpeechDecoder final : public SpeechDecoder {
 public:
  // One scripted phrase: guessed for `steps` decoding steps, after which its
  // speech ends by itself; `end` answers its text.
  struct Utterance {
    QString text;
    int steps = 1;
  };
  struct Script {
    QString partial;                   // the guess every step answers
    bool talking = false;              // the guess gains a word every step
    std::optional<QString> finalText;  // what `end` answers; none: the guess
    std::deque<Utterance> utterances;  // when any: these, in turn, instead
    bool failNextStep = false;         // once
    bool failEnd = false;
    bool endSpeechNextStep = false;    // once: the end-pointer fires
    bool held = false;                 // steps wait until released
    std::size_t samples = 0;
    int steps = 0;
    int stepsInUtterance = 0;
    int begins = 0;
    int ends = 0;
  };
  class Shared {
   public:
    template <typename F>
    auto with(F&& f) {
      std::lock_guard<std::mutex> g(lock_);
      struct Notify {
        std::condition_variable& cv;
        ~Notify() { cv.notify_all(); }
      } notify{changed_};
      return f(script_);
    }
    // Holds the worker at its next step until `release`.
    void hold() {
      with([](Script& s) { return s.held = true; });
    }
    void release() {
      with([](Script& s) { return s.held = false; });
    }
    // Steps taken so far, the held one included.
    int steps() {
      return with([](Script& s) { return s.steps; });
    }

   private:
    friend class FakeSpeechDecoder;
    std::mutex lock_;
    std::condition_variable changed_;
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
      s.stepsInUtterance = 0;
      return true;
    });
  }
  Step process(const std::int16_t*, std::size_t count) override {
    std::unique_lock<std::mutex> g(shared_->lock_);
    Script& s = shared_->script_;
    ++s.steps;
    shared_->changed_.notify_all();
    shared_->changed_.wait(g, [&s] { return !s.held; });
    Step step;
    s.samples += count;
    if (s.failNextStep) {
      s.failNextStep = false;
      step.ok = false;
      return step;
    }
    if (!s.utterances.empty()) {
      step.partial = s.utterances.front().text;
      step.speechEnded = ++s.stepsInUtterance >= s.utterances.front().steps;
      return step;
    }
    if (s.talking) s.partial += QStringLiteral(" on");
    step.partial = s.partial;
    step.speechEnded = s.endSpeechNextStep;
    s.endSpeechNextStep = false;
    return step;
  }
  Result end() override {
    return shared_->with([](Script& s) {
      ++s.ends;
      s.stepsInUtterance = 0;
      if (s.failEnd) return Result{false, {}};
      if (!s.utterances.empty()) {
        const QString text = s.utterances.front().text;
        s.utterances.pop_front();
        return Result{true, text};
      }
      return Result{true, s.finalText.value_or(s.partial)};
    });
  }

 private:
  std::shared_ptr<Shared> shared_;
};
