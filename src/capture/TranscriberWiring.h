#pragma once
#include "platform/speech/LiveTranscribing.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Scheduler;
class SerialQueue;
class UserDefaults;

// The recorder's live transcribers and the callbacks their text drives:
// - live: the call audio alone, or in room mode the call audio with the
//   microphones mixed in ("call" / "room");
// - microphone ("You"): the microphone blend alone, while voices are
//   separated ("me");
// - layered: call audio and microphones mixed, while voices are separated
//   and the layered setting is on; its finals are the baseline.
// Engines report on the main thread; the audio hand-off points run on the
// recorder's audio queue, which alone creates, swaps and clears the
// microphone and layered transcribers. A stopped engine is let go on a later
// turn of the main loop, never inside its own callback: a spoken command can
// stop the recorder from within the engine's report.
class TranscriberWiring {
 public:
  using Engine = std::shared_ptr<LiveTranscribing>;
  using EngineFactory = std::function<Engine()>;

  // What the wiring reads of the recorder, its settings included; each may
  // be called on the main thread or the audio queue (a change is seen by the
  // next block or update). An unset reader answers false.
  struct RecorderState {
    std::function<bool()> micOn;
    std::function<bool()> encoderRunning;
    std::function<bool()> muteSystem;
    std::function<bool()> includeMicInTranscript;
    std::function<bool()> transcribeEnabled;
    std::function<bool()> separateVoices;
    std::function<QString()> localeId;  // main thread; unset: "en-US"
  };

  // How often the watch looks for an engine whose setup failed.
  static constexpr double watchSeconds = 60;

  // `factory` makes each engine (none: a LiveTranscriber); `defaults` holds
  // "layeredCallTranscript"; `scheduler` runs the watch (none: no watch).
  TranscriberWiring(SerialQueue& audioQueue, RecorderState state, EngineFactory factory = {},
                    UserDefaults* defaults = nullptr, Scheduler* scheduler = nullptr);
  ~TranscriberWiring();
  TranscriberWiring(const TranscriberWiring&) = delete;
  TranscriberWiring& operator=(const TranscriberWiring&) = delete;

  // After the recorder's `separateVoices` changed: starts or stops the
  // microphone and layered transcribers to match.
  void applySeparateVoices();

  // Callbacks, set and called on the main thread; each is skipped when unset.
  // `heardAt` is when the text's audio ended (seconds since 1970).
  std::function<void(const QString& finalText, const QString& volatileText, double heardAt)> onTranscript;
  std::function<void(const QString& line)> onTranscriptStatus;
  std::function<void(const QString& text, const QString& source)> onLine;
  std::function<void(const QString& source, const QString& finalText, const QString& volatileText, double heardAt)>
      onSplitHeard;
  std::function<void(const QString& text, double heardAt)> onMicFinal;
  std::function<void(const QString& text, double heardAt)> onLayeredFinal;

  // The user setting "layeredCallTranscript", read afresh; true when absent.
  bool layeredOn() const;
  // Room mode: microphone on, in the transcript, voices not separated.
  bool roomMode() const;

  // Main thread.
  void startLiveTranscription();
  void stopLiveTranscription();
  void startMicTranscription();
  void stopMicTranscription();
  void restartYouTranscriber();
  // Starts again every transcriber whose engine is not running (its setup
  // failed); the watch calls it, and so may anyone.
  void restartStoppedTranscribers();
  // At quit, after the event loop: delivers what the stopped engines report
  // until each has reported all it heard and been let go, or `seconds` have
  // passed (an engine decodes for at most 30 s after its stop, and only as
  // long as it still has audio queued).
  static constexpr double finishWaitSeconds = 32;
  bool finishStopped(double seconds = finishWaitSeconds);

  // Audio hand-off points, on the audio queue.
  // The recorder chooses which transcriber hears which audio; these hand a
  // block to one of them.
  // A system-audio buffer as it arrives (the live transcriber when it hears
  // the call audio alone and system audio is not muted).
  void systemBuffer(const PcmView& buffer);
  // The microphone blend, mono, while voices are separated.
  void micBlend(const float* mono, std::size_t count, double sampleRate);
  // Mono samples straight to the live or the layered transcriber.
  void liveMono(const float* mono, std::size_t count, double sampleRate);
  void layeredMono(const float* mono, std::size_t count, double sampleRate);

  // Readers; `micTranscriber` and `layeredTranscriber` are exact on the
  // audio queue.
  Engine liveTranscriber() const;
  // Any of the live, microphone and layered engines runs.
  bool listening() const;
  Engine micTranscriber() const;
  Engine layeredTranscriber() const;

 private:
  Engine makeEngine() const;
  void liveUpdate(const QString& finalText, const QString& volatileText, double heardAt);
  void micUpdate(const QString& finalText, const QString& volatileText, double heardAt);
  void layeredUpdate(const QString& finalText, double heardAt);
  // Stops an engine and keeps it until it has reported what it heard; lets
  // go of it on a later turn of the main loop.
  void retire(Engine engine);
  void letGoOfFinished();
  bool splitAllowed() const;
  bool separateVoices() const;
  QString localeId() const;
  void startWatch();
  void stopWatch();
  // Runs `fn(this)` on the main thread while the wiring lives.
  void onMain(std::function<void(TranscriberWiring&)> fn);

  SerialQueue& audioQueue_;
  RecorderState state_;
  EngineFactory factory_;
  UserDefaults* defaults_;
  Scheduler* scheduler_;

  mutable std::mutex lock_;  // the three references; held while feeding
  Engine live_, mic_, layered_;

  std::vector<Engine> retired_;  // main thread
  bool sweepQueued_ = false;
  std::uint64_t watchTask_ = 0;
  bool watchNoted_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const std::weak_ptr<int> aliveWeak_ = alive_;
};
