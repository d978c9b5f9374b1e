#pragma once
#include "capture/CaptureRefusal.h"
#include "capture/ExtraMics.h"
#include "capture/FirstSegmentName.h"
#include "capture/LevelBook.h"
#include "capture/MicMix.h"
#include "capture/PipeClock.h"
#include "capture/QueueTimer.h"
#include "capture/RecorderTranscription.h"
#include "capture/RecordingsFolder.h"
#include "capture/SegmentEncoder.h"
#include "capture/SessionHead.h"
#include "core/Clock.h"
#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "platform/audio/AudioSystem.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class InputOnlyMic;
class MediaGate;
class PowerSource;
class SoundClassifier;
class SplitWriter;
class UserDefaults;

// The one recording engine: system audio from the default output's monitor
// and the microphone, mixed into one interleaved float stream that an ffmpeg
// child cuts into clock-named AAC segments. A 50 ms silence clock keeps the
// pipe at wall-clock pace whenever no system-audio stream feeds it.
class Recorder {
 public:
  // Uptime stamps (seconds) read by the capture-health check.
  struct HealthStamps {
    double start = 0;
    double buffer = 0;
    double micBuffer = 0;
    double micSound = 0;
  };

  Recorder(AudioSystem& audio, Scheduler& scheduler, UserDefaults* defaults = nullptr);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Main thread. A folder that takes no files does not stop a session: it
  // runs with its encoder held (listening and transcribing go on, the newest
  // minute of audio waits in memory) and the encoder starts by itself once
  // the folder takes files again.
  bool start(bool mic, const QString& dir, const QString& bitrate, long long segmentMin);
  void stop();
  void teardown() { stop(); }
  // A session runs: its encoder runs, or waits for the folder.
  bool isRecording() const;
  bool encoderHeld() const { return encoderHeld_; }
  bool screenStreamLive() const { return systemStream_ != nullptr; }
  void resetHealth();
  HealthStamps health() const;
  // Capturing the output monitor needs no grant on this platform.
  static bool screenRecordingGranted() { return true; }

  bool systemAudioEnabled() const { return systemAudioEnabled_; }
  void setSystemAudioEnabled(bool on);
  bool muteSystem() const { return muteSystem_; }
  void setMuteSystem(bool on);
  void applySystemGate();
  void restartSystemAudio(double graceFrom);
  void retrySystemAudioNow();
  void restartMic(double graceFrom);
  // The lid and the main-input rules read the power source (none: the lid
  // is unknown, so open).
  void setPowerSource(PowerSource* power) { power_ = power; }
  std::optional<bool> lidIsClosed() const;
  // The lid moved: the microphone is rebuilt once the lid has settled 1.5 s.
  void lidChanged();
  // The device recorded in place of the default input, or noDevice.
  std::uint32_t mainMicOverride() const { return mainMicOverride_.load(); }
  // What the newest microphone build found, so readers every second need
  // not ask the sound server.
  struct MicFacts {
    std::uint32_t defaultInput = ExtraMics::noDevice;
    bool mainBuiltIn = false;
    QString mainName;                       // the device recorded as the main microphone
    std::vector<std::uint32_t> builtInExtras;  // extra microphones that are built in
  };
  MicFacts micFacts() const {
    std::lock_guard<std::mutex> g(factsLock_);
    return facts_;
  }
  bool streamBlocked() const { return streamBlocked_; }
  void clearStreamBlocked() { streamBlocked_ = false; }
  const Clock& clock() const { return scheduler_.clock(); }
  // Whether a level meter shows (main thread). While none shows and no
  // transcriber listens, the streams deliver half a second at a time: each
  // delivery wakes the capture threads, and only a meter or a transcriber
  // needs the audio sooner.
  void setLevelShown(bool shown);
  // Settles the pace after the meter or the transcription settings changed.
  void refreshPace();
  bool relaxedPace() const { return relaxed_; }

  // The microphone ("You") and layered transcribers, for the speaker split
  // and the call-health beat; callers check the conditions.
  void startMicTranscription();
  void stopMicTranscription();
  void restartYouTranscriber();

  // Settings read by the audio paths (plain fields, as the transcription
  // wiring sets them).
  std::atomic<bool> includeMicInTranscript{true};
  std::atomic<bool> transcribeEnabled{true};
  std::atomic<bool> separateVoices{false};
  QString transcriptLocaleId = QStringLiteral("en-US");
  bool streamAlways = false;
  RecorderTranscription* transcription = nullptr;

  // The call-audio meter, 0…1.
  std::atomic<float> level{0};
  LevelBook levels;

  // Text callbacks carry `heardAt`: when the words' audio ended (seconds
  // since 1970), which can be well before they arrive.
  std::function<void(const QString& finalText, const QString& volatileText, double heardAt)> onTranscript;
  std::function<void(const QString&)> onTranscriptStatus;
  std::function<void(const QString& text, const QString& source)> onLine;
  std::function<void(const QString& text, double heardAt)> onMicFinal;
  std::function<void(const QString& source, const QString& finalText, const QString& volatileText, double heardAt)>
      onSplitHeard;
  std::function<void(const QString& text, double heardAt)> onLayeredFinal;
  std::function<void(const QString& text, bool recordingGoesOn)> onCaptureInterrupted;
  std::function<void()> onStarted;
  // Asked by start before the encoder is launched; its callbacks tell the
  // person and the capture-health log.
  RecordingsFolder recordingsFolder;
  // A capture-health row of a gap the recorder itself saw (main thread).
  std::function<void(const QJsonObject& row)> onHealthRow;
  // A notice for the owner (main thread).
  std::function<void(const QString& title, const QString& text)> onNotice;
  // How often a running session looks at its folder, and a held one asks it again.
  static constexpr double folderCheckEvery = 1.0;
  static constexpr double heldRetryEvery = 2.0;

  // A window of music leading on the microphone (main thread, wall-clock time).
  std::function<void(double at)> onMedia;

  // Two-channel call audio (main thread): arms or disarms the writer.
  void updateSplit();
  // The media gate: the microphone's buffers go to the sound classifier.
  // Turned on by the first applied audio scene; two-channel writing waits
  // for it too.
  bool mediaGateOn() const { return mediaGateOn_; }
  void setMediaGateOn(bool on);
  SoundClassifier* classifier = nullptr;  // none: no media gate
  // The two-channel encoder; none means the first ffmpeg of the usual places.
  std::optional<QString> splitProgram;

  // Self-test hooks of the two-channel writer (any thread but the audio queue).
  std::vector<float> splitSelfTestBuffer(const std::vector<float>& mic, const std::vector<float>& system, int chans,
                                         int rate, const QString& dir, double every, double now);
  QStringList splitSelfTestFinish(double wait);
  void splitSelfTestKillWriter();

  // Session facts.
  const QString& sessionDir() const { return sessionDir_; }
  double segmentSeconds() const { return segmentSeconds_; }
  std::optional<double> startedAt() const { return startedAt_; }
  bool micOn() const { return micOn_; }
  int capSR() const { return capSR_; }
  int capCH() const { return capCH_; }
  bool micCaptureRunning() const { return micEngine_ != nullptr; }
  int micGeneration() const { return micGen_; }
  long long encoderPid() const;
  SerialQueue& audioQueue() { return audio_; }
  // The encoder program; tests may point it elsewhere.
  QString encoderProgram = QStringLiteral("ffmpeg");

 private:
  struct MicCapture;
  using Weak = std::weak_ptr<int>;

  // Session.
  struct StartArgs {
    bool mic = false;
    QString dir;
    QString bitrate;
    long long segmentMin = 15;
  };
  bool launchEncoder(EncoderProcess& ff, QString* error);
  void retryHeldEncoder();
  void sweepHeads(const QString& dir);
  // The folder: a session notices within seconds that its folder is gone
  // or replaced (the encoder would go on writing into an unlinked file).
  void watchFolder();
  void checkFolder();
  void folderLost();
  void holdBack(const float* samples, std::size_t count);  // audio queue
  double firstSampleWall() const;                          // audio queue
  void settleHead(double uptime);                          // audio queue
  void startSilenceClock();
  void stopSilenceClock();
  void resumeSilenceClock();  // audio queue
  void silenceTick();         // audio queue
  void writeSilence(long long frames);  // audio queue
  void feedMixedMono(const float* samples, std::size_t count);  // audio queue
  void closePipe();
  void toPipe(const float* samples, std::size_t count);  // audio queue
  double pipeStartWall() const;                          // audio queue
  void sendBatch(int fd);                                // audio queue
  void meter(const float* samples, std::size_t count);
  void mixAndSplit(float* samples, std::size_t count, int chans);  // audio queue
  void mixAndSplitAt(float* samples, std::size_t count, int chans, double now);  // audio queue
  void mixMic(float* samples, std::size_t count, int chans);        // audio queue
  std::shared_ptr<SplitWriter> splitFor(double now);                // audio queue
  void feedMediaGate(const float* samples, std::size_t frames);    // microphone delivery

  // Microphone.
  void startMicEngine();
  void stopMicEngine();
  static void stopOnPool(std::shared_ptr<MicCapture> cap, std::shared_ptr<std::atomic<int>> pending);
  void mainMicChanged();
  void micTrigger();
  void micArrived(const float* samples, std::size_t count);  // a microphone's worker
  void takeMicInbox();                                        // audio queue
  void micBuildFailed();
  void micInstalled();
  QString waitNotice() const;
  void deviceChange(AudioChange change, std::uint32_t index);
  std::optional<QString> mainDeviceForBuild();  // the build's thread

  // Extra microphones, main thread (RecorderExtraMics.cpp).
  ExtraMics::Live liveDevices();
  void startExtraMics();
  void stopExtraMics();
  void devicesTrigger();
  void micsChanged();
  void extraArrived(std::uint32_t id, const float* samples, std::size_t count);  // a microphone's worker
  void takeExtraInbox();                                                          // audio queue

  // System audio.
  bool systemWanted() const;
  void startSystemStream();
  void scheduleStreamRetry(double after);
  void captureFailed(const QString& reason, std::uint64_t stream, const QString& error);
  void retireStream();
  // How long an encoder whose input ended may take to finish by itself.
  static constexpr double encoderGrace = 5.0;
  // The stream counts as stalled after this long without a delivery: a
  // few deliveries' time.
  double stallAfter() const { return relaxed_ ? 2.0 : 1.0; }
  // How much a delivery holds while nothing needs the audio soon.
  static constexpr double relaxedFragment = 0.5;
  int systemFragmentFrames() const { return relaxed_ ? static_cast<int>(capSR_ * relaxedFragment) : capSR_ / 10; }
  bool latencyWanted() const;
  void applyPace();
  // A feeding stream that drifted this far from the clock is put back on it.
  static constexpr double driftBehind = 2.0;
  static constexpr double driftAhead = 0.5;
  // Buffers of one system-audio stream, gathered on the capture thread and
  // handed to the audio queue a few at a time.
  struct StreamFeed {
    std::mutex lock;
    std::vector<float> gathered;
    double lastDelivery = 0;  // uptime
    bool posted = false;      // a hand-off to the audio queue is on its way
    StreamPlacement place;
  };
  // Taking over from the clock, a stream's samples wait until its place is
  // known (a second hand-over), at most this long; the clock waits with them.
  double joinLongest() const { return 2.0 * systemFragmentFrames() / capSR_ + 0.1; }
  bool joining(StreamFeed& feed, double now) const;                                        // audio queue
  void takeFeed(std::uint64_t stream, const std::shared_ptr<StreamFeed>& feed, bool whole = false);  // audio queue
  void systemBuffer(std::uint64_t stream, std::vector<float>& samples, double lastFrameAt);  // audio queue

  AudioSystem& audioSystem_;
  Scheduler& scheduler_;
  UserDefaults* defaults_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  // How capture threads reach the recorder; cleared when it goes away.
  struct Link {
    std::mutex lock;
    Recorder* recorder = nullptr;
  };
  std::shared_ptr<Link> link_ = std::make_shared<Link>();

  QString sessionDir_;
  std::optional<StartArgs> args_;  // the running session's
  std::uint64_t session_ = 0;      // its live-work number
  bool encoderHeld_ = false;       // its encoder waits for the folder
  std::optional<Scheduler::TaskId> heldRetry_;
  std::optional<Scheduler::TaskId> folderCheck_;
  struct FolderId {
    unsigned long long device = 0, inode = 0;
    bool operator==(const FolderId&) const = default;
  };
  std::optional<FolderId> folderId_;
  double folderSeenAt_ = 0;
  std::vector<QString> swept_;  // folders whose left heads were recovered
  std::shared_ptr<EncoderProcess> ff_;
  std::atomic<int> pcmFD_{-1};
  int capSR_ = 48000;
  int capCH_ = 2;
  std::optional<double> startedAt_;
  bool systemAudioEnabled_ = true;
  std::atomic<bool> micOn_{false};
  std::atomic<bool> muteSystem_{false};
  double segmentSeconds_ = 900.0;
  bool streamBlocked_ = false;
  bool blockedSaid_ = false;
  std::unique_ptr<QueueTimer> silenceTimer_;
  // The clock ticks every 50 ms while it feeds the pipe; while a stream
  // feeds, it only watches for a stall and a tick every half second does.
  // Relaxed, the microphone's samples come half a second at a time, so
  // the clock feeds every quarter second and watches every second.
  static constexpr double feedingTick = 0.05;
  static constexpr double watchingTick = 0.5;
  static constexpr double relaxedFeedingTick = 0.25;
  static constexpr double relaxedWatchingTick = 1.0;
  // Main thread decides, any thread reads.
  std::atomic<bool> relaxed_{false};
  bool levelShown_ = false;
  // The microphone samples kept unread: half a second, three long
  // deliveries while relaxed.
  double micBacklogSeconds() const { return relaxed_ ? 3 * relaxedFragment : 0.5; }
  std::size_t micKeep() const { return static_cast<std::size_t>(capSR_ * micBacklogSeconds()); }
  QueueTimer::Interval tickInterval_ = std::make_shared<std::atomic<double>>(feedingTick);
  void setFeeding(bool clockFeeds);  // audio queue

  mutable std::mutex healthLock_;
  HealthStamps health_;

  std::shared_ptr<EncoderProcess> lastEncoder_;  // main thread: the encoder of the last session

  // Audio queue only.
  PipeClock clock_;
  std::uint64_t feedingStream_ = 0;
  std::shared_ptr<StreamFeed> feed_;  // the feeding stream's
  std::vector<float> spare_;          // a taken buffer, kept for its capacity
  FirstSegmentGuard firstSegment_;
  FirstSegmentName firstName_;
  MicMix mic_;
  // Microphone samples on their way to the ring: the worker adds, the audio
  // queue takes them whenever it mixes. No queued block per buffer.
  struct MicInbox {
    std::mutex lock;
    std::vector<float> samples;
  };
  MicInbox micInbox_;
  std::vector<float> micSpare_;  // audio queue
  std::vector<float> lastBlend_;
  std::vector<float> pipeBatch_;  // samples gathered for the next pipe write
  // While the encoder waits for the folder nothing goes into the pipe; the
  // batch keeps the newest `longestBacklog` seconds.
  bool held_ = false;
  long long heldDropped_ = 0;  // frames let go from the batch's front meanwhile
  bool heldDropNoted_ = false;
  std::atomic<double> keptFrom_{0};  // wall time of the batch's first frame while held (any thread reads)
  SessionHead head_;
  bool headWanted_ = false;
  QString headDir_, headBitrate_;
  double headCheckedAt_ = 0;
  std::size_t pipeSent_ = 0;      // bytes of the batch's first sample already in the pipe (a write can end mid-sample)
  static constexpr double longestBacklog = 60;  // seconds kept for an encoder that takes nothing
  std::shared_ptr<SplitWriter> split_;
  bool splitWanted_ = false;
  QString splitDir_;
  int splitRate_ = 48000;
  double splitEvery_ = 0;
  double splitUntil_ = 0;
  double splitRetryAt_ = 0;
  std::optional<std::vector<std::shared_ptr<SplitWriter>>> splitTestLog_;

  // Two-channel arming, main thread.
  bool splitAsked_ = false;

  // The media gate: made on the first microphone buffer after it is on.
  std::atomic<bool> mediaGateOn_{false};
  std::mutex gateLock_;
  std::unique_ptr<MediaGate> mediaGate_;

  // Microphone, main thread.
  std::unique_ptr<MicCapture> micEngine_;
  int micGen_ = 0;
  int micBuildsInFlight_ = 0;
  bool micRebuildPending_ = false;
  std::shared_ptr<std::atomic<int>> pendingStops_ = std::make_shared<std::atomic<int>>(0);
  // Microphones built on the pool and not yet taken over on the main thread.
  struct BuiltMics;
  std::shared_ptr<BuiltMics> builtMics_;
  double lastMicRestart_ = 0;
  PowerSource* power_ = nullptr;
  std::vector<std::shared_ptr<MicCapture>> extraEngines_;
  int extraGen_ = 0;
  bool extraRebuildPending_ = false;
  struct ExtraInbox {
    std::mutex lock;
    std::map<std::uint32_t, std::vector<float>> samples;
  };
  ExtraInbox extraInbox_;
  int lidGen_ = 0;
  std::atomic<std::uint32_t> mainMicOverride_{ExtraMics::noDevice};
  mutable std::mutex factsLock_;
  MicFacts facts_;
  // A microphone that could not be opened is tried again on the schedule of
  // a lost output (2, 5, 15, 30 s, then every 30 s) and whenever a source appears.
  int micFailures_ = 0;
  std::optional<Scheduler::TaskId> micRetryItem_;
  bool micWaitNoted_ = false;

  // System audio, main thread.
  std::unique_ptr<AudioInput> systemStream_;
  std::uint64_t systemStreamId_ = 0;
  QString systemSource_;
  std::uint64_t nextStreamId_ = 0;
  std::uint64_t retiredStream_ = 0;
  int scRestartAttempts_ = 0;
  int scMaxRestarts_ = 3;
  int scDisplayWaits_ = 0;
  int scRefusals_ = 0;
  bool scWaitNoted_ = false;
  std::optional<Scheduler::TaskId> scRetryItem_;

  // Declared last, so it is destroyed first and its remaining work still
  // finds every other member alive.
  SerialQueue audio_;
};
