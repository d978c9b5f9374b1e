// The recorder's two-channel call audio and its media gate: arming the
// writer, opening, rotating and replacing files on the audio queue, the
// call channel taken before the microphones are mixed in, and the
// microphone's buffers handed to the sound classifier.
#include "capture/MediaGate.h"
#include "capture/Recorder.h"
#include "capture/SplitAudio.h"
#include "capture/SplitWriter.h"
#include "core/Files.h"
#include "core/Log.h"

#include <QFileInfo>
#include <cmath>

void Recorder::setMediaGateOn(bool on) {
  if (mediaGateOn_.exchange(on) == on) return;
  updateSplit();
}

// Two-channel audio is written only while a recording takes both the
// microphones and the call audio, and (until something mutes the system
// audio outside calls) only once an audio scene has been applied.
void Recorder::updateSplit() {
  const bool eligible = pcmFD_ >= 0 && micOn_ && systemAudioEnabled_ && !streamBlocked_ &&
                        (streamAlways || !muteSystem_) && mediaGateOn_;
  bool want = false;
  if (eligible) {
    want = SplitAudio::on(defaults_);
    if (want == splitAsked_) return;
  } else if (!splitAsked_) {
    return;
  }
  splitAsked_ = want;
  const QString dir = SplitAudio::dir(sessionDir_);
  const int rate = capSR_;
  const double every = segmentSeconds_;
  if (want) Files::ensurePrivateDir(dir);  // a failure: the writer tries again
  audio_.async([this, want, dir, rate, every] {
    splitWanted_ = want;
    if (want) {
      splitDir_ = dir;
      splitRate_ = rate;
      splitEvery_ = every;
      splitRetryAt_ = 0;  // the next buffer opens a file at once
    } else if (split_) {
      std::shared_ptr<SplitWriter> w = std::move(split_);
      w->close();
    }
  });
}

// Rotates, replaces or opens the writer for a buffer at `now`; the writer
// to hand this buffer to, if any.
std::shared_ptr<SplitWriter> Recorder::splitFor(double now) {
  if (!splitWanted_) return nullptr;
  if (split_) {
    if (now >= splitUntil_) {
      split_->close();
      split_.reset();
    } else if (!split_->alive()) {
      NSLog("Quillon: the two-channel call audio's encoder stopped; a new file opens in 30 s, the recording is "
            "unaffected");
      split_->close();
      split_.reset();
      splitRetryAt_ = now + 30;
    }
  }
  if (!split_ && now >= splitRetryAt_) {
    if (std::shared_ptr<SplitWriter> w = SplitWriter::open(splitDir_, splitRate_, now, QStringLiteral("96k"), splitProgram)) {
      split_ = w;
      splitUntil_ = SplitAudio::nextBoundary(now, splitEvery_);
      if (splitTestLog_) splitTestLog_->push_back(w);
      NSLog(QStringLiteral("Quillon: call audio on two channels -> ") + QFileInfo(w->path()).fileName());
    } else if (QFileInfo::exists(SplitWriter::file(splitDir_, now))) {
      splitRetryAt_ = std::floor(now) + 1;  // a file opened within this second: the next one has a new name
    } else {
      splitRetryAt_ = now + 30;
    }
  }
  return split_;
}

void Recorder::mixAndSplitAt(float* samples, std::size_t count, int chans, double now) {
  const std::shared_ptr<SplitWriter> writer = splitFor(now);
  // Taken before the microphones are mixed in: the call channel never carries them.
  std::vector<float> call;
  if (writer) call = downmix(samples, count, std::max(chans, 1));
  mixMic(samples, count, chans);
  if (writer) writer->write(lastBlend_, call, static_cast<long long>(count / static_cast<std::size_t>(std::max(chans, 1))));
}

void Recorder::feedMediaGate(const float* samples, std::size_t frames) {
  if (!mediaGateOn_ || !classifier || !samples || frames == 0) return;
  std::lock_guard<std::mutex> g(gateLock_);
  if (!mediaGate_) {
    mediaGate_ = MediaGate::make(*classifier, capSR_, scheduler_.clock());
    if (!mediaGate_) return;  // tried again with the next buffer
    std::shared_ptr<Link> link = link_;
    mediaGate_->onMedia = [link](double at) {
      Dispatch::toMain([link, at] {
        Recorder* r = nullptr;
        {
          std::lock_guard<std::mutex> guard(link->lock);
          r = link->recorder;
        }
        // The recorder goes away on this thread only, so it is still here.
        if (r && r->onMedia) r->onMedia(at);
      });
    };
  }
  mediaGate_->feed(samples, frames);
}

std::vector<float> Recorder::splitSelfTestBuffer(const std::vector<float>& mic, const std::vector<float>& system,
                                                 int chans, int rate, const QString& dir, double every, double now) {
  std::vector<float> out = system;
  audio_.sync([&] {
    if (!splitTestLog_) splitTestLog_.emplace();
    micOn_ = true;
    splitWanted_ = true;
    splitDir_ = dir;
    splitRate_ = rate;
    splitEvery_ = every;
    mic_.append(mic.data(), mic.size(), rate);
    mixAndSplitAt(out.data(), out.size(), chans, now);
    if (split_) split_->drain();
  });
  return out;
}

QStringList Recorder::splitSelfTestFinish(double wait) {
  std::vector<std::shared_ptr<SplitWriter>> writers;
  audio_.sync([&] {
    if (splitTestLog_) writers = std::move(*splitTestLog_);
    split_.reset();
    splitWanted_ = false;
    splitTestLog_.reset();
    splitRetryAt_ = 0;
    micOn_ = false;
  });
  QStringList paths;
  for (const auto& w : writers) {
    w->close();
    w->waitClosed(wait);
    paths << w->path();
  }
  return paths;
}

void Recorder::splitSelfTestKillWriter() {
  std::shared_ptr<SplitWriter> w;
  audio_.sync([&] { w = split_; });
  if (!w) return;
  w->killForTest();
  w->waitClosed(5);
}
