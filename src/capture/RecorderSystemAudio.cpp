// System audio: the monitor of the default output stands in for the screen
// capture stream. The waits, restarts and texts follow the stream's rules.
#include "capture/Recorder.h"

#include "core/Log.h"

#include <mutex>

namespace {
const char kSystemWaits[] =
    "System audio is waiting on the sound server. The microphone keeps recording, and system audio returns by itself.";
const char kMicWaits[] =
    "The microphone could not be opened and is not recording. It is tried again by itself; system audio keeps "
    "recording.";
const char kBothWait[] =
    "System audio and the microphone are both waiting on the sound server. The recording goes on and takes them "
    "in when they return.";
}  // namespace

// What the person is told while a side of the recording waits: only what is
// true of both sides at once.
QString Recorder::waitNotice() const {
  if (scWaitNoted_ && micWaitNoted_) return QString::fromUtf8(kBothWait);
  if (scWaitNoted_) return QString::fromUtf8(kSystemWaits);
  if (micWaitNoted_) return QString::fromUtf8(kMicWaits);
  return {};
}

bool Recorder::systemWanted() const {
  return systemAudioEnabled_ && !streamBlocked_ && (streamAlways || !muteSystem_);
}

void Recorder::setSystemAudioEnabled(bool on) {
  if (systemAudioEnabled_ == on) return;
  systemAudioEnabled_ = on;
  applySystemGate();
}

void Recorder::setMuteSystem(bool on) {
  if (muteSystem_ == on) return;
  muteSystem_ = on;
  applySystemGate();
}

void Recorder::applySystemGate() {
  updateSplit();
  if (pcmFD_ < 0) return;
  if (systemWanted()) {
    if (systemStream_) return;
    scRestartAttempts_ = 0;
    NSLog("Quillon: system audio wanted (call or meeting audio); starting the screen-capture stream");
    startSystemStream();
  } else if (systemStream_) {
    NSLog("Quillon: no call; screen-capture stream stopped, silence clock carries the microphone");
    retireStream();
  }
}

void Recorder::startSystemStream() {
  if (systemStream_) return;
  const QString monitor = audioSystem_.defaultOutputMonitor();
  if (monitor.isEmpty()) {
    captureFailed(QStringLiteral("no display available (no sound output to capture)"), 0, {});
    return;
  }
  const std::uint64_t id = ++nextStreamId_;
  std::shared_ptr<Link> link = link_;
  Weak weak = life_;
  AudioStreamSpec spec;
  spec.rate = capSR_;
  spec.channels = capCH_;
  // The server hands over a tenth of a second at a time (half a second while
  // relaxed): every hand-over wakes the capture thread, and nothing that
  // listens needs it sooner.
  spec.fragmentFrames = systemFragmentFrames();
  auto feed = std::make_shared<StreamFeed>();
  feed->place.rate = capSR_;
  QString error;
  auto input = audioSystem_.openInput(
      monitor, spec,
      [link, id, feed](const float* samples, std::size_t count) {
        std::lock_guard<std::mutex> guard(link->lock);
        Recorder* r = link->recorder;
        if (!r) return;
        {
          std::lock_guard<std::mutex> g(feed->lock);
          // A hole the server reports is time that passed: silence.
          if (samples) feed->gathered.insert(feed->gathered.end(), samples, samples + count);
          else feed->gathered.resize(feed->gathered.size() + count, 0.0f);
          feed->lastDelivery = r->scheduler_.clock().uptime();
          const int fragment = r->systemFragmentFrames();
          feed->place.note(static_cast<long long>(count) / r->capCH_, feed->lastDelivery,
                           static_cast<double>(fragment) / r->capSR_);
          // A fragment may come in several pieces: one hand-over for all.
          const auto gather = static_cast<std::size_t>(fragment * r->capCH_ * 9 / 10);
          if (feed->posted || feed->gathered.size() < gather) return;
          feed->posted = true;
        }
        r->audio_.async([r, id, feed] { r->takeFeed(id, feed); });
      },
      [this, weak, id](const QString& reason) {
        Dispatch::toMain([this, weak, id, reason] {
          if (!weak.lock()) return;
          NSLog(QStringLiteral("Marrowby: SCStream stopped with error: ") + reason);
          captureFailed(reason, id, {});
        });
      },
      &error);
  if (!input) {
    NSLog(QStringLiteral("Marrowby: SCStream startCapture failed: ") + error);
    // A server that is not there or does not answer is waited for, like a
    // lost display, rather than spending the restarts of a drop-out.
    if (AudioSystem::serverMissing(error)) captureFailed(QStringLiteral("no display available (") + error + ")", 0, {});
    else captureFailed(QStringLiteral("startCapture failed: ") + error, 0, error);
    return;
  }
  systemStream_ = std::move(input);
  systemStreamId_ = id;
  systemSource_ = monitor;
  audio_.async([this, id, feed] {
    feedingStream_ = id;
    feed_ = feed;
  });
  NSLog("Marrowby: SCStream audio capture running (zero device-list changes)");
  const bool told = scRestartAttempts_ > 0 || scWaitNoted_;
  scRestartAttempts_ = 0;
  scRefusals_ = 0;
  scDisplayWaits_ = 0;
  scWaitNoted_ = false;
  if (told && pcmFD_ >= 0 && onCaptureInterrupted) onCaptureInterrupted(waitNotice(), true);
}

void Recorder::scheduleStreamRetry(double after) {
  if (scRetryItem_) scheduler_.cancel(*scRetryItem_);
  Weak weak = life_;
  scRetryItem_ = scheduler_.after(after, [this, weak] {
    if (!weak.lock()) return;
    scRetryItem_.reset();
    if (pcmFD_ >= 0 && !systemStream_ && systemWanted()) startSystemStream();
  });
}

void Recorder::captureFailed(const QString& reason, std::uint64_t stream, const QString& error) {
  if (pcmFD_ < 0) return;
  if (stream != 0 && (stream != systemStreamId_ || !systemStream_ || stream == retiredStream_)) return;
  if (systemStream_) {
    systemStream_->stop();
    systemStream_.reset();
    systemStreamId_ = 0;
  }
  audio_.async([this] { resumeSilenceClock(); });

  double delay = 0;
  if (CaptureRefusal::isRefusal(error)) {
    delay = CaptureRefusal::retryDelay(scRefusals_);
    ++scRefusals_;
    NSLog(QStringLiteral("Quillon: system audio: macOS refused screen capture (-3801, grant reads %1); retry %2 in "
                         "%3 s, the microphone keeps recording")
              .arg(screenRecordingGranted() ? QStringLiteral("on") : QStringLiteral("off"))
              .arg(scRefusals_)
              .arg(static_cast<long long>(delay)));
  } else if (CaptureRefusal::isDisplayLoss(reason)) {
    delay = CaptureRefusal::displayRetryDelay(scDisplayWaits_);
    ++scDisplayWaits_;
    if (scDisplayWaits_ == 1 || scDisplayWaits_ % 10 == 0)
      NSLog(QStringLiteral("Quillon: system audio: no display to capture (%1); the microphone keeps recording, call "
                           "audio retried in %2 s (wait %3)")
                .arg(reason)
                .arg(static_cast<long long>(delay))
                .arg(scDisplayWaits_));
  } else {
    if (scRestartAttempts_ < scMaxRestarts_) {
      const int n = ++scRestartAttempts_;
      NSLog(QStringLiteral("Marrowby: system-audio capture stopped mid-recording (%1); restart attempt %2 of %3")
                .arg(reason)
                .arg(n)
                .arg(scMaxRestarts_));
      if (onCaptureInterrupted) onCaptureInterrupted(QStringLiteral("System audio capture dropped out. Reconnecting…"), true);
      Weak weak = life_;
      scheduler_.after(n * 0.5, [this, weak] {
        if (weak.lock() && pcmFD_ >= 0 && systemWanted()) startSystemStream();
      });
      return;
    }
    NSLog(QStringLiteral("Marrowby: system-audio capture could not be restarted after %1 attempts (%2); ending this "
                         "recording cleanly")
              .arg(scMaxRestarts_)
              .arg(reason));
    stop();
    if (onCaptureInterrupted)
      onCaptureInterrupted(QStringLiteral("Recording ended early: system audio capture stopped and could not be "
                                          "restarted. Everything captured up to that point was saved."),
                           false);
    return;
  }
  if (!scWaitNoted_) {
    scWaitNoted_ = true;
    if (onCaptureInterrupted) onCaptureInterrupted(waitNotice(), true);
  }
  scheduleStreamRetry(delay);
}

void Recorder::retireStream() {
  if (systemStream_) {
    retiredStream_ = systemStreamId_;
    systemStream_->stop();
    systemStream_.reset();
    systemStreamId_ = 0;
  }
  audio_.async([this] { resumeSilenceClock(); });
}

void Recorder::restartSystemAudio(double graceFrom) {
  if (pcmFD_ < 0) return;
  retireStream();
  {
    std::lock_guard<std::mutex> g(healthLock_);
    health_.buffer = std::max(health_.buffer, graceFrom);
  }
  if (systemWanted()) startSystemStream();
}

void Recorder::retrySystemAudioNow() {
  if (pcmFD_ >= 0 && !systemStream_ && scDisplayWaits_ > 0) scheduleStreamRetry(0.5);
}

// A stream taking over from the clock whose place is not known yet.
bool Recorder::joining(StreamFeed& feed, double now) const {
  return clock_.feeding && !feed.gathered.empty() && !feed.place.settled() &&
         now - feed.place.firstArrival < joinLongest();
}

// The buffers change hands without new allocations: the gathered samples
// are taken, and an emptied buffer goes back for the next ones. `whole`: the
// stream is going, so whatever it gathered goes in now.
void Recorder::takeFeed(std::uint64_t stream, const std::shared_ptr<StreamFeed>& feed, bool whole) {
  std::vector<float> samples;
  double at = 0;
  spare_.clear();
  {
    std::lock_guard<std::mutex> g(feed->lock);
    feed->posted = false;
    if (!whole && joining(*feed, scheduler_.clock().uptime())) return;
    samples.swap(feed->gathered);
    feed->gathered.swap(spare_);
    at = feed->place.lastFrameAt();
  }
  systemBuffer(stream, samples, at);
  spare_ = std::move(samples);
}

void Recorder::systemBuffer(std::uint64_t stream, std::vector<float>& samples, double lastFrameAt) {
  if (pcmFD_ < 0 || stream != feedingStream_ || samples.empty() || capCH_ < 1) return;
  // Taking over from the clock, or drifted far from it, the stream is put
  // back on the clock where its last frame belongs: the silence missing
  // before it is written, or what overlaps is cut.
  const auto chans = static_cast<std::size_t>(capCH_);
  const auto frames = static_cast<long long>(samples.size() / chans);
  const long long behind = clock_.behind(lastFrameAt, capSR_) - frames;
  if (clock_.feeding || behind > driftBehind * capSR_ || -behind > driftAhead * capSR_) {
    setFeeding(false);
    if (behind > 0) writeSilence(clock_.fill(lastFrameAt - static_cast<double>(frames) / capSR_, capSR_));
    const long long cut = std::min(frames, -behind);
    if (cut > 0) samples.erase(samples.begin(), samples.begin() + static_cast<long>(cut * capCH_));
    if (samples.empty()) return;
  }
  clock_.add(static_cast<long long>(samples.size() / chans));
  const double now = scheduler_.clock().uptime();
  {
    std::lock_guard<std::mutex> g(healthLock_);
    health_.buffer = now;
  }
  const bool muted = muteSystem_;
  const bool mixedFeed = micOn_ && includeMicInTranscript && !separateVoices;
  if (!mixedFeed && !muted && transcription) transcription->feedLive(samples.data(), samples.size(), capCH_, capSR_);
  if (!muted) meter(samples.data(), samples.size());
  if (!micOn_ && !muted) {
    toPipe(samples.data(), samples.size());
    return;
  }
  if (muted) {
    std::fill(samples.begin(), samples.end(), 0.0f);
    if (micOn_) level = level.load() * 0.8f;
  }
  levels.note(QStringLiteral("sys"), samples, capSR_ * capCH_);
  mixAndSplit(samples.data(), samples.size(), capCH_);
  feedMixedMono(samples.data(), samples.size());
  toPipe(samples.data(), samples.size());
}
