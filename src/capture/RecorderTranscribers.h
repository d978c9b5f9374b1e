#pragma once
#include "capture/RecorderTranscription.h"
#include "capture/TranscriberWiring.h"

class Recorder;

// Joins the transcriber wiring to a recorder: the recorder's settings and
// state steer it, its audio paths feed it, and the wiring's text goes out
// through the recorder's callbacks (`onTranscript`, `onTranscriptStatus`,
// `onLine`, `onSplitHeard`, `onMicFinal`, `onLayeredFinal`). Made after the
// recorder and destroyed before it; it attaches itself as the recorder's
// `transcription`.
class RecorderTranscribers final : public RecorderTranscription {
 public:
  explicit RecorderTranscribers(Recorder& recorder, TranscriberWiring::EngineFactory factory = {},
                                UserDefaults* defaults = nullptr, Scheduler* scheduler = nullptr);
  ~RecorderTranscribers() override;
  RecorderTranscribers(const RecorderTranscribers&) = delete;
  RecorderTranscribers& operator=(const RecorderTranscribers&) = delete;

  TranscriberWiring& wiring() { return wiring_; }

  void startLive(Recorder&) override { wiring_.startLiveTranscription(); }
  void startMic(Recorder&) override { wiring_.startMicTranscription(); }
  void stopLive() override { wiring_.stopLiveTranscription(); }
  void stopMicAndLayered() override { wiring_.stopMicTranscription(); }
  void restartYou() override { wiring_.restartYouTranscriber(); }

  // The recorder has already chosen which transcriber a block is for.
  bool listening() const override;
  void feedLive(const float* samples, std::size_t count, int channels, int rate) override;
  void feedLiveMono(const std::vector<float>& samples, int rate) override;
  void feedMicMono(const std::vector<float>& samples, int rate) override;
  void feedLayeredMono(const std::vector<float>& samples, int rate) override;

 private:
  Recorder& recorder_;
  TranscriberWiring wiring_;
};
