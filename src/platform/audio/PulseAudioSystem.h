#pragma once
#include "platform/audio/AudioSystem.h"

// The sound server through libpulse (PulseAudio, or PipeWire's Pulse server):
// one threaded main loop and context for the life of the object. Record
// streams deliver on the main loop's thread, which is the capture thread.
class PulseAudioSystem final : public AudioSystem {
 public:
  explicit PulseAudioSystem(const QString& clientName = QStringLiteral("Quillon"));
  ~PulseAudioSystem() override;
  PulseAudioSystem(const PulseAudioSystem&) = delete;
  PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

  bool available() const override;
  std::vector<AudioDevice> sources() override;
  QString defaultInput() override;
  QString defaultOutput() override;
  QString defaultOutputMonitor() override;
  std::unique_ptr<AudioInput> openInput(const QString& source, const AudioStreamSpec& spec, Deliver deliver,
                                        Ended ended, QString* error = nullptr) override;
  std::optional<std::vector<AudioClient>> clients() override;
  void setChangeHandler(ChangeHandler handler) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> d_;
};
