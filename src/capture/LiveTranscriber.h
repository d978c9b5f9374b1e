#pragma once
#include "platform/speech/LiveTranscribing.h"

#include <memory>

// The live transcriber the rest of the application creates. It picks the
// engine for this system (pocketsphinx here) and forwards everything to it,
// the callbacks included. Destroying it does not stop the engine: owners
// call stop() first.
class LiveTranscriber final : public LiveTranscribing {
 public:
  LiveTranscriber();
  explicit LiveTranscriber(std::shared_ptr<LiveTranscribing> engine) : engine_(std::move(engine)) {}

  const std::shared_ptr<LiveTranscribing>& engine() const { return engine_; }

  bool isRunning() const override { return engine_->isRunning(); }
  bool isReady() const override { return engine_->isReady(); }
  UpdateHandler onUpdate() const override { return engine_->onUpdate(); }
  void setOnUpdate(UpdateHandler handler) override { engine_->setOnUpdate(std::move(handler)); }
  StatusHandler onStatus() const override { return engine_->onStatus(); }
  void setOnStatus(StatusHandler handler) override { engine_->setOnStatus(std::move(handler)); }
  void start(const QString& localeId) override { engine_->start(localeId); }
  void feed(const PcmView& buffer) override { engine_->feed(buffer); }
  void feedMono(const float* samples, std::size_t count, double sampleRate) override {
    engine_->feedMono(samples, count, sampleRate);
  }
  void stop() override { engine_->stop(); }
  bool isFinishing() const override { return engine_->isFinishing(); }

 private:
  std::shared_ptr<LiveTranscribing> engine_;
};
