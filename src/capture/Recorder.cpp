#include "capture/Recorder.h"

#include "capture/MediaGate.h"
#include "capture/RecorderMics.h"
#include "capture/QueueTimer.h"
#include "capture/RecordingLiveWork.h"
#include "capture/SegmentEncoder.h"
#include "core/Bundle.h"
#include "core/DayNames.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "dayrecord/DayMemory.h"
#include "platform/power/PowerSource.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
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

bool Recorder::isRecording() const { return ff_ && (ff_->running() || encoderHeld_); }

long long Recorder::encoderPid() const { return ff_ && ff_->started() ? ff_->pid() : -1; }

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
  if (isRecording()) return true;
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

  const bool writable = recordingsFolder.allows(dir, scheduler_.clock().now());
  if (writable) sweepHeads(dir);
  scRestartAttempts_ = 0;
  sessionDir_ = dir;
  micOn_ = mic;
  const int T = SegmentEncoder::segmentSeconds(segmentMin);
  segmentSeconds_ = T;
  args_ = StartArgs{mic, dir, bitrate, segmentMin};
  session_ = RecordingLiveWork::noteStarted();
  QString error;
  std::shared_ptr<EncoderProcess> ff = EncoderProcess::open(&error);
  if (!ff || (writable && !launchEncoder(*ff, &error))) {
    RecordingLiveWork::noteStopped(session_);
    args_.reset();
    NSLog("Marrowby: ffmpeg failed to launch");
    return false;
  }
  FirstSegmentGuard guard{std::exchange(lastEncoder_, nullptr), dir, scheduler_.clock().uptime(), true};
  audio_.async([this, guard, writable, bitrate] {
    takeMicInbox();
    mic_.clear();
    firstSegment_ = guard;
    firstName_ = FirstSegmentName{guard.dir, true};
    held_ = !writable;
    heldDropped_ = 0;
    heldDropNoted_ = false;
    keptFrom_ = 0;
    headWanted_ = writable;
    headDir_ = guard.dir;
    headBitrate_ = bitrate;
    headCheckedAt_ = 0;
  });
  ff_ = ff;
  encoderHeld_ = !writable;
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
  watchFolder();
  if (encoderHeld_) {
    Weak weak = life_;
    heldRetry_ = scheduler_.every(heldRetryEvery, [this, weak] {
      if (weak.lock()) retryHeldEncoder();
    });
  }
  NSLog(QStringLiteral("Marrowby: recording started (ScreenCaptureKit, no aggregate device) -> ") + dir);
  if (onStarted) onStarted();
  return true;
}

bool Recorder::launchEncoder(EncoderProcess& ff, QString* error) {
  const std::uint64_t session = session_;
  return ff.run(encoderProgram,
                SegmentEncoder::arguments(capSR_, capCH_, args_->bitrate, static_cast<int>(segmentSeconds_), args_->dir),
                [session](int status, bool signaled) {
                  RecordingLiveWork::noteStopped(session);
                  NSLog(QStringLiteral("Quillon: ffmpeg exited (status %1, %2)")
                            .arg(status)
                            .arg(signaled ? QStringLiteral("signal") : QStringLiteral("exit")));
                },
                error);
}

// The held session's folder takes files again: its encoder starts on the
// pipe the session has had all along, and the newest minute kept in memory
// is its first audio.
void Recorder::retryHeldEncoder() {
  if (!encoderHeld_ || !ff_ || !args_) return;
  const double keptFrom = keptFrom_.load();
  if (!recordingsFolder.allows(args_->dir, scheduler_.clock().now(),
                               keptFrom > 0 ? std::optional<double>(keptFrom) : std::nullopt))
    return;
  sweepHeads(args_->dir);
  QString error;
  if (!launchEncoder(*ff_, &error)) {
    NSLog("Marrowby: ffmpeg failed to launch");
    stop();
    return;
  }
  encoderHeld_ = false;
  if (heldRetry_) scheduler_.cancel(*heldRetry_);
  heldRetry_.reset();
  audio_.async([this, dir = args_->dir] {
    held_ = false;
    firstSegment_ = FirstSegmentGuard{nullptr, dir, scheduler_.clock().uptime(), true};
    firstName_ = FirstSegmentName{dir, true};
    headWanted_ = true;
  });
}

// Heads a cut left in the folder (another process's, or this one's first
// session in it) reach the segments before anything else is recorded there.
void Recorder::sweepHeads(const QString& dir) {
  if (std::find(swept_.begin(), swept_.end(), dir) != swept_.end()) return;
  swept_.push_back(dir);
  const QStringList heads = SessionHead::leftIn(dir);
  if (heads.isEmpty()) return;
  Dispatch::background([heads] {
    for (const QString& head : heads) SessionHead::recover(head);
  });
}

namespace {
std::optional<std::pair<unsigned long long, unsigned long long>> folderIdOf(const QString& dir) {
  struct stat st {};
  if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::make_pair(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}
}  // namespace

void Recorder::watchFolder() {
  const auto id = folderIdOf(sessionDir_);
  folderId_ = id ? std::optional<FolderId>(FolderId{id->first, id->second}) : std::nullopt;
  folderSeenAt_ = scheduler_.clock().now();
  if (folderCheck_) return;
  Weak weak = life_;
  folderCheck_ = scheduler_.every(folderCheckEvery, [this, weak] {
    if (weak.lock()) checkFolder();
  });
}

void Recorder::checkFolder() {
  if (!args_ || pcmFD_ < 0) return;
  const auto id = folderIdOf(sessionDir_);
  const std::optional<FolderId> now = id ? std::optional<FolderId>(FolderId{id->first, id->second}) : std::nullopt;
  if (now && (!folderId_ || *now == *folderId_)) {
    folderId_ = now;
    folderSeenAt_ = scheduler_.clock().now();
    return;
  }
  // A held session whose folder could not even be made waits for it.
  if (!folderId_) return;
  folderLost();
}

// The folder went (or another took its name) under the open segment: the
// encoder would write into a file no one can reach. The session ends, the
// folder is made again, a new segment starts, and the stretch is a gap.
void Recorder::folderLost() {
  const StartArgs a = *args_;
  const double from = folderSeenAt_;
  NSLog("Quillon: capture health: %@ was removed or replaced while recording; making it again and starting a new "
        "segment",
        a.dir);
  stop();
  const bool restarted = start(a.mic, a.dir, a.bitrate, a.segmentMin);
  const double to = scheduler_.clock().now();
  if (onHealthRow)
    onHealthRow(QJsonObject{{QStringLiteral("episode"), static_cast<qint64>(from)},
                            {QStringLiteral("from"), static_cast<qint64>(from)},
                            {QStringLiteral("to"), static_cast<qint64>(to)},
                            {QStringLiteral("gap"), true},
                            {QStringLiteral("restarted"), restarted},
                            {QStringLiteral("how"), QStringLiteral("the recorder")},
                            {QStringLiteral("why"), QStringLiteral("the recordings folder was removed while recording")}});
  if (onNotice)
    onNotice(QStringLiteral("The recordings folder was removed"),
             QStringLiteral("%1 was removed while Quillon recorded into it. Quillon made it again and records there; "
                            "the audio since %2 is lost.")
                 .arg(a.dir, DayNames::clock(from)));
}

void Recorder::stop() {
  const bool wasRunning = isRecording();
  if (transcription) {
    transcription->stopLive();
    RecorderTranscription* t = transcription;
    audio_.async([t] { t->stopMicAndLayered(); });
  }
  pcmFD_ = -1;
  args_.reset();
  encoderHeld_ = false;
  for (std::optional<Scheduler::TaskId>* task : {&heldRetry_, &folderCheck_}) {
    if (*task) scheduler_.cancel(**task);
    task->reset();
  }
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
    std::vector<float> fill(static_cast<std::size_t>(clock_.fill(end, capSR_) * capCH_), 0.0f);
    if (held_) {
      // Nothing of it could be written: the folder's outage is its gap.
      pipeBatch_.clear();
      fill.clear();
    }
    if (head_.growing()) head_.append(fill.data(), fill.size(), SystemClock::shared().now());
    pipeBatch_.insert(pipeBatch_.end(), fill.begin(), fill.end());
    std::vector<float> rest = std::exchange(pipeBatch_, {});
    const std::size_t sent = std::exchange(pipeSent_, 0);
    FirstSegmentGuard guard = std::exchange(firstSegment_, {});
    const Clock* clock = &scheduler_.clock();
    const double firstSample = firstSampleWall();
    held_ = false;
    headWanted_ = false;
    const QString head = head_.release();
    // The end of input ends the encoder by itself once it has encoded what
    // it was given; it is interrupted only when it still runs well after
    // that. Half a second was too short on a busy machine: an encoder that
    // had just been handed a held session's samples was cut off before it
    // encoded them. Its first segment may open only now, and is named then.
    // Once it has ended, its segments must hold the session's head, or the
    // head takes the first segment's place.
    auto finish = [ff, rest = std::move(rest), sent, name = std::exchange(firstName_, {}), firstSample,
                   head]() mutable {
      const SystemClock wall;
      if (!rest.empty()) {
        name.wrote(wall.now(), firstSample);
        const char* bytes = reinterpret_cast<const char*>(rest.data());
        writeAllFD(ff->writeFd(), bytes + sent, rest.size() * sizeof(float) - sent);
      }
      ff->closeInput();
      Dispatch::background([ff, name, head]() mutable {
        const SystemClock wall;
        for (double waited = 0; waited < encoderGrace && !ff->waitExit(0.05); waited += 0.05) name.settle(wall.now());
        if (ff->running()) ff->interrupt();
        if (!name.settle(wall.now()) && ff->waitExit(encoderGrace)) name.settle(wall.now());
        if (!head.isEmpty() && ff->waitExit(0)) SessionHead::recover(head, name.found);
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
  if (held_) return holdBack(samples, count);
  // The head goes to disk at once, whatever the encoder's start costs; on a
  // resumed session the minute that waited is its start.
  if (headWanted_) {
    headWanted_ = false;
    if (head_.begin(headDir_, capSR_, capCH_, headBitrate_, firstSampleWall()))
      head_.append(pipeBatch_.data() + static_cast<long>(pipeSent_ / sizeof(float)),
                   pipeBatch_.size() - pipeSent_ / sizeof(float), scheduler_.clock().now());
  }
  if (head_.growing()) head_.append(samples, count, scheduler_.clock().now());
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
  if (firstName_.pending && !firstName_.firstWrite) firstName_.wrote(scheduler_.clock().now(), firstSampleWall());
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

// The encoder's first frame: the pipe's, less what a held session let go.
double Recorder::firstSampleWall() const { return pipeStartWall() + static_cast<double>(heldDropped_) / capSR_; }

// The folder takes no files: the batch keeps the newest minute for the
// encoder that starts once it does, and lets the oldest go.
void Recorder::holdBack(const float* samples, std::size_t count) {
  pipeBatch_.insert(pipeBatch_.end(), samples, samples + count);
  const auto longest = static_cast<std::size_t>(longestBacklog * capSR_) * static_cast<std::size_t>(capCH_);
  if (pipeBatch_.size() > longest) {
    const std::size_t frames = (pipeBatch_.size() - longest + capCH_ - 1) / capCH_;
    pipeBatch_.erase(pipeBatch_.begin(), pipeBatch_.begin() + static_cast<long>(frames * capCH_));
    heldDropped_ += static_cast<long long>(frames);
    if (!heldDropNoted_) {
      heldDropNoted_ = true;
      NSLog("Quillon: capture: the recordings folder has taken no file for %d s; the newest minute of audio waits "
            "in memory and older audio is let go",
            static_cast<long long>(longestBacklog));
    }
  }
  keptFrom_ = firstSampleWall();
}

// The head goes once the segments from the session's first hold all of it;
// it stops growing as soon as the encoder has written anything.
void Recorder::settleHead(double uptime) {
  if (!head_.active() || uptime - headCheckedAt_ < 0.5 || firstName_.found.isEmpty()) return;
  headCheckedAt_ = uptime;
  head_.noteSegment(firstName_.found);
  const QDir dir(headDir_);
  if (QFileInfo(dir.filePath(firstName_.found)).size() <= 0) return;
  head_.stopGrowing();
  const std::optional<double> from = DayMemory::segmentStart(firstName_.found);
  if (!from) return;
  double held = 0;
  for (const QString& name : dir.entryList({QStringLiteral("*.aac")}, QDir::Files)) {
    const std::optional<double> start = DayMemory::segmentStart(name);
    if (start && *start >= *from) held += DayMemory::adtsDuration(dir.filePath(name)).value_or(0);
  }
  if (held >= head_.seconds() - 0.05) head_.drop();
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
  settleHead(now);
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
