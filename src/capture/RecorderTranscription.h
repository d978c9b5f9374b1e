#pragma once
#include <cstddef>
#include <vector>

class Recorder;

// Where the live transcribers meet the recorder. The transcription wiring
// implements it and sets Recorder::transcription; every feed runs on the
// recorder's audio queue with 48 kHz float samples.
class RecorderTranscription {
 public:
  virtual ~RecorderTranscription() = default;
  // Main thread, when a session starts with transcription on.
  virtual void startLive(Recorder&) {}
  // Main thread, when the session also separates the microphone ("me").
  virtual void startMic(Recorder&) {}
  // Main thread, from stop().
  virtual void stopLive() {}
  // Audio queue, from stop().
  virtual void stopMicAndLayered() {}
  // Main thread: a fresh microphone transcriber in place of the current one.
  virtual void restartYou() {}
  // Some live engine takes audio now; while none does, the mono feeds below
  // need not be made.
  virtual bool listening() const { return false; }

  // The call audio as captured, interleaved, before any mixing.
  virtual void feedLive(const float* /*samples*/, std::size_t /*count*/, int /*channels*/, int /*rate*/) {}
  // Mono feeds: the live transcriber's (call audio with the microphones
  // mixed in), the microphone transcriber's blend, the layered transcriber's.
  virtual void feedLiveMono(const std::vector<float>& /*samples*/, int /*rate*/) {}
  virtual void feedMicMono(const std::vector<float>& /*samples*/, int /*rate*/) {}
  virtual void feedLayeredMono(const std::vector<float>& /*samples*/, int /*rate*/) {}
};
