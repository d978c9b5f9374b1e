#include "capture/Recorder.h"

#include "capture/MediaGate.h"
#include "capture/RecorderMics.h"
#include "capture/QueueTimer.h"
#include "capture/RecordingLiveWork.h"
#include "capture/SegmentEncoder.h"
#include "core/Bundle.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "platform/power/PowerSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <thread>

Recorder::Recorder(AudioSystem& audio, Scheduler& scheduler, UserDefaults* defaults)
    : levels(scheduler.clock()),
      audioSystem_(audio),
      scheduler_(scheduler),
      defaults_(defaults),
      builtMics_(std::make_shared<BuiltMics>()),
      audio_(Bundle::label(QStringLiteral("scaudio"))) {
  streamAlways = defaults_ && defaults_->boolForKey(QStringLiteral("scStreamAlways"));
  link_->recorder = this;
  Weak weak = life_;
  audioSystem_.setChangeHandler([this, weak](AudioChange change, std::uint32_t index) {
    Dispatch::toMain([this, weak, change, index] {
      if (weak.lock()) deviceChange(change, index);
    });
  });
}

Recorder::~Recorder() {
  audioSystem_.setChangeHandler(nullptr);
  stop();
  for (int i = 0; i < 300 && *pendingStops_ > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A microphone built while we stopped has not reached the main thread; a
  // queued hand-over can outlive the sound server, so it is stopped now.
  std::vector<std::shared_ptr<MicCapture>> unclaimed;
  {
    std::lock_guard<std::mutex> g(builtMics_->lock);
    unclaimed.swap(builtMics_->caps);
  }
  for (const auto& cap : unclaimed) cap->unit->stop();
  {
    std::lock_guard<std::mutex> g(link_->lock);
    link_->recorder = nullptr;
  }
  audio_.sync([] {});
}

bool Recorder::isRecording() const { return ff_ && ff_->running(); }

long long Recorder::encoderPid() const { return ff_ ? ff_->pid() : -1; }

void Recorder::resetHealth() {
  const double now = scheduler_.clock().uptime();
  std::lock_guard<std::mutex> g(healthLock_);
  health_ = HealthStamps{now, now, now, now};
}

Recorder::HealthStamps Recorder::health() const {
  std::lock_guard<std::mutex> g(healthLock_);
  return health_;
}

bool Recorder::start(bool mic, const QString& dir, const QString& bitrate, long long segmentMin) {
  if (ff_ && ff_->running()) return true;
  // The encoder died without a stop: end that session fully first, so no
  // descriptor, clock or microphone of it lives on into the new one.
  if (ff_) stop();
  resetHealth();

  bool blocked = false;
  if (systemAudioEnabled_) {
    blocked = !screenRecordingGranted();
  } else if (!mic) {
    NSLog("Marrowby: system audio and the microphone are both OFF; nothing to record");
    return false;
  }
  streamBlocked_ = blocked;
  if (blocked) {
    if (!mic) {
      if (!blockedSaid_) {
        blockedSaid_ = true;
        NSLog("Marrowby: Screen Recording not granted and the microphone is off; nothing to record");
      }
      return false;
    }
    if (!blockedSaid_) {
      blockedSaid_ = true;
      NSLog("Marrowby: system audio held (Screen Recording reads no, or the Mac is still settling after sign-in); "
            "recording the microphone");
    }
  } else {
    blockedSaid_ = false;
  }

  if (!recordingsFolder.allows(dir, scheduler_.clock().now())) return false;
  scRestartAttempts_ = 0;
  sessionDir_ = dir;
  micOn_ = mic;
  FirstSegmentGuard guard{std::exchange(lastEncoder_, nullptr), dir, scheduler_.clock().uptime(), true};
  audio_.async([this, guard] {
    takeMicInbox();
    mic_.clear();
    firstSegment_ = guard;
    firstName_ = FirstSegmentName{guard.dir, true};
  });

  const int T = SegmentEncoder::segmentSeconds(segmentMin);
  segmentSeconds_ = T;
  const std::uint64_t session = RecordingLiveWork::noteStarted();
  QString error;
  auto ff = EncoderProcess::launch(
      encoderProgram, SegmentEncoder::arguments(capSR_, capCH_, bitrate, T, dir),
      [session](int status, bool signaled) {
        RecordingLiveWork::noteStopped(session);
        NSLog(QStringLiteral("Quillon: ffmpeg exited (status %1, %2)")
                  .arg(status)
                  .arg(signaled ? QStringLiteral("signal") : QStringLiteral("exit")));
      },
      &error);
  if (!ff) {
    RecordingLiveWork::noteStopped(session);
    NSLog("Marrowby: ffmpeg failed to launch");
    return false;
  }
  ff_ = ff;
  pcmFD_ = ff->writeFd();
  startedAt_ = scheduler_.clock().now();
  relaxed_ = !latencyWanted();
  applyPace();
  startSilenceClock();
  if (systemWanted()) startSystemStream();
  if (mic) startMicEngine();
  if (transcribeEnabled && transcription) {
    transcription->startLive(*this);
    if (separateVoices && mic) transcription->startMic(*this);
  }
  updateSplit();
  NSLog(QStringLiteral("Marrowby: recording started (ScreenCaptureKit, no aggregate device) -> ") + dir);
  if (onStarted) onStarted();
  return true;
}

void Recorder::stop() {
  const bool wasRunning = isRecording();
  if (transcription) {
    transcription->stopLive();
    RecorderTranscription* t = transcription;
    audio_.async([t] { t->stopMicAndLayered(); });
  }
  pcmFD_ = -1;
  updateSplit();
  level = 0;
  stopMicEngine();
  stopSilenceClock();
  audio_.async([this] {
    takeMicInbox();
    mic_.clear();
  });
  if (systemStream_) {
    systemStream_->stop();
    systemStream_.reset();
    systemStreamId_ = 0;
  }
  if (scRetryItem_) scheduler_.cancel(*scRetryItem_);
  scRetryItem_.reset();
  scRefusals_ = 0;
  scWaitNoted_ = false;
  scDisplayWaits_ = 0;
  if (micRetryItem_) scheduler_.cancel(*micRetryItem_);
  micRetryItem_.reset();
  micFailures_ = 0;
  micWaitNoted_ = false;
  closePipe();
  lastEncoder_ = ff_;
  ff_.reset();
  startedAt_.reset();
  RecordingLiveWork::noteStopped();
  if (wasRunning) NSLog("Marrowby: recording stopped (ScreenCaptureKit; no device change, ever)");
}

void Recorder::closePipe() {
  if (!ff_) return;
  // Closed on the audio queue, behind every write already queued, so no
  // write can reach a closed or reused descriptor. The pipe first gets the
  // time up to this moment, so the session's length is the time it ran.
  std::shared_ptr<EncoderProcess> ff = ff_;
  const double end = scheduler_.clock().uptime();
  audio_.async([this, ff, end] {
    pipeBatch_.resize(pipeBatch_.size() + static_cast<std::size_t>(clock_.fill(end, capSR_) * capCH_), 0.0f);
    std::vector<float> rest = std::exchange(pipeBatch_, {});
    const std::size_t sent = std::exchange(pipeSent_, 0);
    FirstSegmentGuard guard = std::exchange(firstSegment_, {});
    const Clock* clock = &scheduler_.clock();
    const double firstSample = pipeStartWall();
    // The end of input ends the encoder by itself once it has encoded what
    // it was given; it is interrupted only when it still runs well after
    // that. Half a second was too short on a busy machine: an encoder that
    // had just been handed a held session's samples was cut off before it
    // encoded them. Its first segment may open only now, and is named then.
    auto finish = [ff, rest = std::move(rest), sent, name = std::exchange(firstName_, {}), firstSample]() mutable {
      const SystemClock wall;
      if (!rest.empty()) {
        name.wrote(wall.now(), firstSample);
        const char* bytes = reinterpret_cast<const char*>(rest.data());
        writeAllFD(ff->writeFd(), bytes + sent, rest.size() * sizeof(float) - sent);
      }
      ff->closeInput();
      Dispatch::background([ff, name]() mutable {
        const SystemClock wall;
        for (double waited = 0; waited < encoderGrace && !ff->waitExit(0.05); waited += 0.05) name.settle(wall.now());
        if (ff->running()) ff->interrupt();
        if (!name.settle(wall.now()) && ff->waitExit(encoderGrace)) name.settle(wall.now());
      });
    };
    // Off the queue: a slow encoder may still have seconds to take in.
    if (guard.open(clock->now(), clock->uptime())) return Dispatch::background(std::move(finish));
    // A session shorter than its hold: its samples wait off the queue.
    Dispatch::background([guard, finish, clock]() mutable {
      while (!guard.open(clock->now(), clock->uptime())) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finish();
    });
  });
}

// Writes reach the encoder in batches of at least 200 ms: every write wakes
// it, and at 50 writes a second its wake-ups cost more than the encoding. A
// crash loses at most the batch. A session's first write waits until its
// first segment's name is its own.
void Recorder::toPipe(const float* samples, std::size_t count) {
  const int fd = pcmFD_;
  if (fd < 0) return;
  const auto batch = static_cast<std::size_t>(capSR_ / 5 * capCH_);
  // Nothing waits before it: a buffer large enough goes straight into the
  // pipe, and only what the encoder has no room for is kept.
  const bool direct = pipeBatch_.empty() && count >= batch;
  if (!direct) {
    pipeBatch_.insert(pipeBatch_.end(), samples, samples + count);
    if (pipeBatch_.size() < batch) return;
  }
  if (!firstSegment_.open(scheduler_.clock().now(), scheduler_.clock().uptime())) {
    if (direct) pipeBatch_.insert(pipeBatch_.end(), samples, samples + count);  // held: it waits with the rest
    return;
  }
  if (firstName_.pending && !firstName_.firstWrite) firstName_.wrote(scheduler_.clock().now(), pipeStartWall());
  if (!direct) {
    sendBatch(fd);
    return;
  }
  const std::size_t sent = writeSomeFD(fd, samples, count * sizeof(float));
  const std::size_t done = sent / sizeof(float);
  pipeBatch_.insert(pipeBatch_.end(), samples + done, samples + count);
  pipeSent_ = sent - done * sizeof(float);
}

// What the encoder has no room for yet (one starting slowly on a loaded
// machine) stays in the batch: waiting on the pipe would hold up the audio
// queue, and the microphones' half-second backlog would lose the rest. Only
// an encoder that has taken nothing for a minute is waited on.
void Recorder::sendBatch(int fd) {
  const char* bytes = reinterpret_cast<const char*>(pipeBatch_.data());
  const std::size_t total = pipeBatch_.size() * sizeof(float);
  const auto longest = static_cast<std::size_t>(longestBacklog * capSR_ * capCH_) * sizeof(float);
  if (total - pipeSent_ > longest) {
    writeAllFD(fd, bytes + pipeSent_, total - pipeSent_);
    pipeSent_ = total;
  } else {
    pipeSent_ += writeSomeFD(fd, bytes + pipeSent_, total - pipeSent_);
  }
  const std::size_t whole = pipeSent_ / sizeof(float);
  pipeBatch_.erase(pipeBatch_.begin(), pipeBatch_.begin() + static_cast<long>(whole));
  pipeSent_ -= whole * sizeof(float);
}

// The wall-clock time of the pipe's first frame: every frame written is
// counted from the clock's start.
double Recorder::pipeStartWall() const {
  const Clock& c = scheduler_.clock();
  return clock_.started ? c.now() - (c.uptime() - clock_.start) : c.now();
}

// The silence clock.

void Recorder::startSilenceClock() {
  if (silenceTimer_) return;
  silenceTimer_ = std::make_unique<QueueTimer>(
      audio_, tickInterval_,
      [this] {
        clock_.begin(scheduler_.clock().uptime());
        setFeeding(true);
      },
      [this] { silenceTick(); });
}

void Recorder::stopSilenceClock() {
  if (!silenceTimer_) return;
  silenceTimer_->cancel();
  silenceTimer_.reset();
  audio_.async([this] {
    setFeeding(false);
    feedingStream_ = 0;
    feed_.reset();
  });
}

void Recorder::setFeeding(bool clockFeeds) {
  clock_.feeding = clockFeeds;
  if (relaxed_) *tickInterval_ = clockFeeds ? relaxedFeedingTick : relaxedWatchingTick;
  else *tickInterval_ = clockFeeds ? feedingTick : watchingTick;
}

// The pace.

bool Recorder::latencyWanted() const {
  return levelShown_ || (transcription && (transcribeEnabled || separateVoices));
}

void Recorder::setLevelShown(bool shown) {
  if (levelShown_ == shown) return;
  levelShown_ = shown;
  refreshPace();
}

void Recorder::refreshPace() {
  const bool relaxed = !latencyWanted();
  if (relaxed == relaxed_) return;
  relaxed_ = relaxed;
  if (pcmFD_ >= 0) applyPace();
}

// The open streams change their fragments in place, without a gap.
void Recorder::applyPace() {
  const bool relaxed = relaxed_;
  if (systemStream_) systemStream_->setFragmentFrames(systemFragmentFrames());
  const int micFrames = relaxed ? InputOnlyMic::relaxedIOFrames : 0;
  if (micEngine_) micEngine_->unit->setIOFrames(micFrames ? micFrames : micEngine_->unit->ioFrames());
  for (const auto& extra : extraEngines_) extra->unit->setIOFrames(micFrames ? micFrames : extra->unit->ioFrames());
  audio_.async([this] {
    mic_.setBacklogSeconds(micBacklogSeconds());
    setFeeding(clock_.feeding);
  });
}

// The stream is gone: what it gathered goes in, and the clock carries on
// from the last frame written.
void Recorder::resumeSilenceClock() {
  if (feed_) takeFeed(feedingStream_, feed_, true);
  feedingStream_ = 0;
  feed_.reset();
  setFeeding(true);
}

void Recorder::silenceTick() {
  if (pcmFD_ < 0) return;
  if (firstName_.pending) firstName_.settle(scheduler_.clock().now());
  const double now = scheduler_.clock().uptime();
  // A monitor whose output went quiet on the server side (suspended) stops
  // delivering; the clock takes the pipe back so segments keep their pace.
  if (!clock_.feeding && feed_) {
    double last = 0;
    {
      std::lock_guard<std::mutex> g(feed_->lock);
      last = feed_->lastDelivery;
    }
    if (now - last > stallAfter()) {
      takeFeed(feedingStream_, feed_);
      setFeeding(true);
    }
  }
  if (!clock_.feeding) return;
  if (feed_) {
    std::lock_guard<std::mutex> g(feed_->lock);
    if (joining(*feed_, now)) return;
  }
  const long long behind = clock_.behind(now, capSR_);
  const long long frames = clock_.fill(now, capSR_);
  if (behind > frames)
    NSLog("Quillon: capture: the pipe fell %d s behind the clock (the process was held); the gap is skipped",
          behind / capSR_);
  writeSilence(frames);
}

// Silence (with the microphones mixed in) for the call side, in pieces of
// at most a second.
void Recorder::writeSilence(long long frames) {
  while (frames >= 1 && pcmFD_ >= 0) {
    const long long n = std::min<long long>(frames, capSR_);
    frames -= n;
    {
      std::lock_guard<std::mutex> g(healthLock_);
      health_.buffer = scheduler_.clock().uptime();
    }
    std::vector<float> buffer(static_cast<std::size_t>(n) * static_cast<std::size_t>(capCH_), 0.0f);
    levels.noteSum(QStringLiteral("sys"), 0.0, buffer.size());
    mixAndSplit(buffer.data(), buffer.size(), capCH_);
    meter(buffer.data(), buffer.size());
    feedMixedMono(buffer.data(), buffer.size());
    toPipe(buffer.data(), buffer.size());
  }
}

// A buffer with the microphones mixed in, to the engines that take it in
// mono: the live transcriber when its feed includes the microphones, the
// layered one when voices are separated. Nothing is made while none runs.
void Recorder::feedMixedMono(const float* samples, std::size_t count) {
  if (!transcription || capCH_ < 1 || !micOn_ || !transcription->listening()) return;
  if (includeMicInTranscript && !separateVoices)
    transcription->feedLiveMono(downmix(samples, count, capCH_), capSR_);
  if (separateVoices) transcription->feedLayeredMono(downmix(samples, count, capCH_), capSR_);
}

void Recorder::meter(const float* samples, std::size_t count) {
  float peak = 0;
  const std::size_t stride = count >= 200 ? count / 200 : 1;
  for (std::size_t i = 0; i < count; i += stride) peak = std::max(peak, std::fabs(samples[i]));
  const float target = count == 0 ? 0.0f : std::min(peak * 1.7f, 1.0f);
  const float cur = level.load();
  level = target > cur ? target : cur * 0.8f + target * 0.2f;
}

void Recorder::mixAndSplit(float* samples, std::size_t count, int chans) {
  mixAndSplitAt(samples, count, chans, scheduler_.clock().now());
}

void Recorder::mixMic(float* samples, std::size_t count, int chans) {
  takeMicInbox();
  lastBlend_.clear();
  MicMix::Result r = mic_.mix(samples, count, chans, levels, capSR_);
  if (r.blend.empty()) return;
  if (separateVoices && transcription) transcription->feedMicMono(r.blend, capSR_);
  lastBlend_ = std::move(r.blend);
}

// The microphone.

void Recorder::startMicEngine() {
  if (micBuildsInFlight_ > 1) {
    NSLog("Quillon: capture health: two mic builds are already waiting on Core Audio; not starting a third");
    return;
  }
  const int g = ++micGen_;
  ++micBuildsInFlight_;
  const bool engineKind = defaults_ && defaults_->boolForKey(QStringLiteral("micAVAudioEngine"));
  const bool retrying = micFailures_ > 0;  // its failures were told once already
  Weak weak = life_;
  std::shared_ptr<Link> link = link_;
  AudioSystem* audio = &audioSystem_;
  auto onChange = [this, weak] {
    if (weak.lock()) micTrigger();
  };
  auto deliver = [link](const float* samples, std::size_t frames) {
    std::lock_guard<std::mutex> guard(link->lock);
    if (!link->recorder) return;
    Recorder* r = link->recorder;
    r->feedMediaGate(samples, frames);
    r->micArrived(samples, frames);
  };
  std::shared_ptr<std::atomic<int>> stops = pendingStops_;
  std::shared_ptr<BuiltMics> built = builtMics_;
  ++*stops;  // a build in flight uses the sound server too
  Dispatch::background([this, weak, g, engineKind, retrying, audio, onChange, deliver, stops, built] {
    auto cap = std::make_shared<MicCapture>();
    const std::optional<QString> device = weak.expired() ? std::nullopt : mainDeviceForBuild();
    if (!engineKind) {
      cap->unit = InputOnlyMic::start(*audio, device, InputOnlyMic::preferredIOFrames, QStringLiteral("main"),
                                      onChange, deliver, !retrying);
      if (!cap->unit && !retrying)
        NSLog("Quillon: mic: the input-only unit did not start; using AVAudioEngine for this recording");
    }
    if (!cap->unit) {
      // The second kind: the same stream with short fragments, as a tap would deliver.
      cap->engineKind = true;
      cap->unit = InputOnlyMic::start(*audio, device, 1024, QStringLiteral("main"), onChange, deliver, !retrying);
      if (!cap->unit && !retrying) NSLog("Marrowby: mic input unavailable; recording continues system-audio only");
    }
    if (!cap->unit) cap.reset();
    if (cap && weak.expired()) {
      cap->unit->stop();
      cap.reset();
    }
    if (cap) {
      std::lock_guard<std::mutex> guard(built->lock);
      built->caps.push_back(cap);
    }
    --*stops;
    Dispatch::toMain([this, weak, g, stops, built, pending = std::weak_ptr<MicCapture>(cap)] {
      const std::shared_ptr<MicCapture> cap = built->claim(pending.lock());
      auto stopLater = [cap, stops] {
        if (cap) stopOnPool(cap, stops);
      };
      if (!weak.lock()) return stopLater();
      --micBuildsInFlight_;
      if (!cap) {
        if (g == micGen_) micBuildFailed();
        return;
      }
      if (g != micGen_ || !micOn_ || pcmFD_ < 0) return stopLater();
      micInstalled();
      micEngine_ = std::make_unique<MicCapture>();
      micEngine_->unit = std::move(cap->unit);
      micEngine_->engineKind = cap->engineKind;
      if (relaxed_) micEngine_->unit->setIOFrames(InputOnlyMic::relaxedIOFrames);
      NSLog(cap->engineKind ? "Marrowby: mic engine started (AVAudioEngine inputNode, shared mode, no voice "
                              "processing) -> Vadiz-safe"
                            : "Marrowby: mic started (input-only unit, shared mode, no voice processing, no output "
                              "side) -> Vadiz-safe");
      startExtraMics();
    });
  });
}

// The microphone never stops the recording, and a missing one is never
// given up: it is tried again until it opens.
void Recorder::micBuildFailed() {
  if (!micOn_ || pcmFD_ < 0) return;
  const double delay = CaptureRefusal::displayRetryDelay(micFailures_++);
  if (micRetryItem_) scheduler_.cancel(*micRetryItem_);
  Weak weak = life_;
  micRetryItem_ = scheduler_.after(delay, [this, weak] {
    if (!weak.lock()) return;
    micRetryItem_.reset();
    if (micOn_ && pcmFD_ >= 0 && !micEngine_ && micBuildsInFlight_ == 0) startMicEngine();
  });
  if (micWaitNoted_) return;
  micWaitNoted_ = true;
  if (onCaptureInterrupted) onCaptureInterrupted(waitNotice(), true);
}

void Recorder::micInstalled() {
  if (micFailures_ > 0) NSLog("Quillon: mic: the microphone opened after %d attempt(s)", micFailures_ + 1);
  micFailures_ = 0;
  if (micRetryItem_) scheduler_.cancel(*micRetryItem_);
  micRetryItem_.reset();
  if (!micWaitNoted_) return;
  micWaitNoted_ = false;
  if (onCaptureInterrupted) onCaptureInterrupted(waitNotice(), true);
}

// Stops can wait on a capture thread, so they run on the pool; the count lets
// the recorder's end wait for them while the sound server still exists.
void Recorder::stopOnPool(std::shared_ptr<MicCapture> cap, std::shared_ptr<std::atomic<int>> pending) {
  ++*pending;
  Dispatch::background([cap, pending] {
    cap->unit->stop();
    --*pending;
  });
}

void Recorder::stopMicEngine() {
  stopExtraMics();
  ++micGen_;
  if (!micEngine_) return;
  std::shared_ptr<MicCapture> cap(micEngine_.release());
  stopOnPool(cap, pendingStops_);
}

void Recorder::startMicTranscription() {
  if (transcription) transcription->startMic(*this);
}

void Recorder::stopMicTranscription() {
  if (!transcription) return;
  RecorderTranscription* t = transcription;
  audio_.async([t] { t->stopMicAndLayered(); });
}

void Recorder::restartYouTranscriber() {
  if (transcription) transcription->restartYou();
}

void Recorder::restartMic(double graceFrom) {
  if (pcmFD_ < 0 || !micOn_) return;
  lastMicRestart_ = scheduler_.clock().uptime();
  stopMicEngine();
  {
    std::lock_guard<std::mutex> g(healthLock_);
    health_.micBuffer = std::max(health_.micBuffer, graceFrom);
    health_.micSound = std::max(health_.micSound, graceFrom);
  }
  startMicEngine();
}

void Recorder::micTrigger() {
  if (micRebuildPending_) return;
  micRebuildPending_ = true;
  Weak weak = life_;
  scheduler_.after(0.5, [this, weak] {
    if (weak.lock()) mainMicChanged();
  });
}

void Recorder::mainMicChanged() {
  micRebuildPending_ = false;
  NSLog(QStringLiteral("Quillon: capture health: input device changed (%1); rebuilding the mic only")
            .arg(audioSystem_.describe(audioSystem_.defaultInput())));
  restartMic(scheduler_.clock().uptime());
}

void Recorder::micArrived(const float* samples, std::size_t count) {
  if (!micOn_ || pcmFD_ < 0) return;
  const double now = scheduler_.clock().uptime();
  const bool sound = std::any_of(samples, samples + count, [](float s) { return s != 0.0f; });
  {
    std::lock_guard<std::mutex> g(healthLock_);
    health_.micBuffer = now;
    if (sound) health_.micSound = now;
  }
  std::lock_guard<std::mutex> g(micInbox_.lock);
  std::vector<float>& in = micInbox_.samples;
  in.insert(in.end(), samples, samples + count);
  // Nothing mixes for a while (the queue is held): only the newest backlog
  // can still be mixed, as in the ring.
  const std::size_t cap = micKeep();
  if (in.size() > 2 * cap) in.erase(in.begin(), in.end() - static_cast<long>(cap));
}

void Recorder::takeMicInbox() {
  micSpare_.clear();
  {
    std::lock_guard<std::mutex> g(micInbox_.lock);
    micInbox_.samples.swap(micSpare_);
  }
  if (!micSpare_.empty()) mic_.append(micSpare_.data(), micSpare_.size(), capSR_);
  takeExtraInbox();
}

void Recorder::deviceChange(AudioChange change, std::uint32_t index) {
  if (micEngine_) micEngine_->unit->deviceEvent(change, index);
  for (const auto& extra : extraEngines_) extra->unit->deviceEvent(change, index);
  if (pcmFD_ < 0) return;
  // A microphone came or went, or a default device changed: the main input
  // or the extra microphones may be others now.
  if (change != AudioChange::sourceChanged) devicesTrigger();
  // A microphone appeared while this session records without one.
  if (change == AudioChange::sourceAdded && micOn_ && !micEngine_ && micBuildsInFlight_ == 0) micTrigger();
  // The far side follows the default output, as the person hears it.
  if (change == AudioChange::defaultsChanged && systemStream_ && systemWanted() &&
      audioSystem_.defaultOutputMonitor() != systemSource_)
    restartSystemAudio(scheduler_.clock().uptime());
  // An output (its monitor is a source) came, or the server is back: a
  // waiting system audio need not sit out its delay.
  if ((change == AudioChange::sinkAdded || change == AudioChange::sourceAdded) && !systemStream_ &&
      scDisplayWaits_ > 0)
    retrySystemAudioNow();
}

std::optional<bool> Recorder::lidIsClosed() const { return power_ ? power_->lidClosed() : std::nullopt; }

void Recorder::lidChanged() {
  const int h = ++lidGen_;
  Weak weak = life_;
  scheduler_.after(1.5, [this, weak, h] {
    if (!weak.lock() || h != lidGen_ || !micOn_ || pcmFD_ < 0) return;
    NSLog(QStringLiteral("Quillon: mic: the lid %1; rebuilding the mic")
              .arg(lidIsClosed() == true ? QStringLiteral("closed") : QStringLiteral("opened")));
    restartMic(scheduler_.clock().uptime());
  });
}
