/*
 * Runs a mono 48 kHz input stream with no output side and hands its samples to a caller. The audio
 * callback copies each delivery into a fixed ring of preallocated slots. A worker thread, woken by
 * the ring, drains the filled slots into the caller's Deliver function and passes any fault to the
 * main thread. A shared Notice holds the change callback and a stopped flag used by the stream,
 * the worker and deviceEvent. stop, which the destructor also calls, sets that flag so no further
 * change callback runs.
 */
#include "capture/InputOnlyMic.h"

#include "core/Dispatch.h"
#include "core/Log.h"

#include <chrono>
#include <cstring>
#include <pthread.h>

MicRing::MicRing(std::size_t slotCapacity)
    : buffers_(kSlots, std::vector<float>(slotCapacity)), lengths_(kSlots, 0), capacity_(slotCapacity) {}

void MicRing::render(const float* samples, std::size_t count) {
  // A null pointer with a zero count marks a failed read. It counts as both a failure and a drop,
  // and the worker is woken so drain can check the failure limit.
  if (!samples && count == 0) {  // a failed read
    failures_.fetch_add(1);
    dropped_.fetch_add(1);
    wake_.release();
    return;
  }
  // A real buffer with no samples has nothing to store.
  if (count == 0) return;
  const long long n = written_.load(std::memory_order_relaxed);
  const long long c = consumed_.load(std::memory_order_acquire);
  // written_ and consumed_ only ever increase, so their difference is the number of filled slots.
  // When the ring is full, the new delivery is dropped rather than overwriting an undrained slot.
  if (n - c >= kSlots) {
    dropped_.fetch_add(1);
    return;
  }
  // A delivery larger than a slot is dropped and flagged, so that drain can report it.
  if (count > capacity_) {
    dropped_.fetch_add(1);
    oversized_.store(true, std::memory_order_release);
    wake_.release();
    return;
  }
  const auto slot = static_cast<std::size_t>(n % kSlots);
  // A hole the server reports is time that passed: it stays as silence.
  if (samples) std::memcpy(buffers_[slot].data(), samples, count * sizeof(float));
  else std::memset(buffers_[slot].data(), 0, count * sizeof(float));
  lengths_[slot] = count;
  // A good delivery resets the failure count, so only consecutive failures can reach
  // kFailureLimit.
  failures_.store(0);
  // This release store comes after the copy, so a drain that acquires written_ sees the samples.
  written_.store(n + 1, std::memory_order_release);
  wake_.release();
}

std::optional<QString> MicRing::drain(const std::function<void(const float*, std::size_t)>& deliver) {
  const long long w = written_.load(std::memory_order_acquire);
  // Delivers each slot that was filled when the drain began, advancing consumed_ after each so
  // render can reuse the slot. It stops early once finish has been called.
  for (long long i = consumed_.load(std::memory_order_relaxed); i < w; ++i) {
    if (finished()) break;
    const auto slot = static_cast<std::size_t>(i % kSlots);
    deliver(buffers_[slot].data(), lengths_[slot]);
    consumed_.store(i + 1, std::memory_order_release);
  }
  // Reports at most one fault for the lifetime of the ring; after that, drain returns nothing.
  if (reported_) return std::nullopt;
  if (oversized_.load(std::memory_order_acquire)) {
    reported_ = true;
    return QStringLiteral("a buffer larger than the ring holds");
  }
  if (failures_.load() >= kFailureLimit) {
    reported_ = true;
    return QStringLiteral("the input stopped rendering");
  }
  return std::nullopt;
}

void MicRing::finish() {
  finished_.store(true, std::memory_order_release);
  wake_.release();
}

std::unique_ptr<InputOnlyMic> InputOnlyMic::start(AudioSystem& audio, std::optional<QString> device, int ioFrames,
                                                   const QString& label, std::function<void()> onChange,
                                                   Deliver deliver, bool logFailures) {
  std::unique_ptr<InputOnlyMic> mic(new InputOnlyMic());
  mic->audio_ = &audio;
  // No device argument means following the default input, and deviceEvent then watches for default
  // changes.
  mic->followDefault_ = !device.has_value();
  mic->device_ = device.value_or(audio.defaultInput());
  if (mic->device_.isEmpty()) {
    if (logFailures) NSLog(QStringLiteral("Quillon: mic unit (%1): finding an input device failed (-1)").arg(label));
    return nullptr;
  }
  // Records the source index so that a later removal event can be matched to this device.
  for (const AudioDevice& d : audio.sources())
    if (d.name == mic->device_) mic->deviceIndex_ = d.index;
  mic->ioFrames_ = ioFrames > 0 ? ioFrames : preferredIOFrames;
  // A slot takes a whole delivery even after the fragments grew.
  const int slice = std::max(largestSlice, 2 * mic->ioFrames_);
  mic->ring_ = std::make_shared<MicRing>(static_cast<std::size_t>(slice));
  mic->notice_->onChange = std::move(onChange);
  mic->notice_->device = mic->device_;

  std::shared_ptr<MicRing> ring = mic->ring_;
  auto notice = mic->notice_;
  auto done = mic->workerDone_;
  // The worker holds its own shared copies of the ring, the notice and the done flag, so it can
  // outlive this object when stop detaches it.
  mic->worker_ = std::thread([ring, notice, done, deliver = std::move(deliver), label] {
    // Linux thread names are limited to 15 characters plus the terminator, hence the cut.
    const QByteArray name = QStringLiteral("Quillon mic (%1)").arg(label).left(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    ring->waitForWork();
    while (!ring->finished()) {
      // A fault is passed to the main thread, where Notice::changed runs the callback unless stop
      // has already run.
      if (auto fault = ring->drain(deliver))
        Dispatch::toMain([notice, reason = *fault] { notice->changed(reason); });
      ring->waitForWork();
    }
    *done = true;
  });

  AudioStreamSpec spec;
  spec.rate = 48000;
  spec.channels = 1;
  spec.fragmentFrames = mic->ioFrames_;
  QString error;
  // The render callback keeps only a raw ring pointer, so it relies on the worker and this object
  // each holding a share of the ring.
  mic->input_ = audio.openInput(
      mic->device_, spec, [r = ring.get()](const float* s, std::size_t n) { r->render(s, n); },
      [notice](const QString& reason) { Dispatch::toMain([notice, reason] { notice->changed(reason); }); },
      &error);
  if (!mic->input_) {
    if (logFailures)
      NSLog(QStringLiteral("Quillon: mic unit (%1): opening device %2 failed (%3)").arg(label, mic->device_, error));
    // The worker has already started, so it is stopped and joined before returning null.
    mic->stop();
    return nullptr;
  }
  // The default may have changed between reading it and opening the stream, so a notice is queued
  // and the caller hears of the change.
  if (mic->followDefault_ && audio.defaultInput() != mic->device_)
    Dispatch::toMain([notice] { notice->changed(QStringLiteral("the device changed while it was opening")); });
  NSLog(QStringLiteral("Quillon: mic unit (%1): input-only on device %2, 48000 Hz, 1 ch, IO buffer %3 frames "
                       "(asked %4), no output side")
            .arg(label, mic->device_)
            .arg(mic->ioFrames_)
            .arg(ioFrames));
  return mic;
}

InputOnlyMic::~InputOnlyMic() { stop(); }

void InputOnlyMic::setIOFrames(int frames) {
  // Does nothing when no stream is open.
  if (input_) input_->setFragmentFrames(frames);
}

void InputOnlyMic::stop() {
  {
    // Checking and setting stopped under the lock makes stop run only once and silences
    // Notice::changed from then on.
    std::lock_guard<std::mutex> g(notice_->lock);
    if (notice_->stopped) return;
    notice_->stopped = true;
  }
  // The input is stopped first, so no new deliveries arrive while the worker is told to finish.
  if (input_) input_->stop();
  if (worker_.joinable()) {
    ring_->finish();
    // The worker may sit inside a slow delivery; give it 2 s, then let it go
    // (it holds its own share of the ring).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!*workerDone_ && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (*workerDone_) worker_.join();
    else {
      NSLog("Quillon: mic unit: the worker did not finish within 2 s");
      worker_.detach();
    }
  }
  if (ring_ && ring_->dropped() >= 1)
    NSLog(QStringLiteral("Quillon: mic unit: %1 buffer(s) dropped while the consumer was behind").arg(ring_->dropped()));
}

void InputOnlyMic::deviceEvent(AudioChange change, std::uint32_t index) {
  // A removal matters only for this device's index. A default change matters only when following
  // the default, and only when the default now names a different device.
  if (change == AudioChange::sourceRemoved && index == deviceIndex_)
    notice_->changed(QStringLiteral("the device went away"));
  else if (change == AudioChange::defaultsChanged && followDefault_ && audio_->defaultInput() != device_)
    notice_->changed(QStringLiteral("the default input changed"));
}

void InputOnlyMic::Notice::changed(const QString& reason) {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> g(lock);
    // The callback is copied under the lock and called outside it, so a callback that calls stop
    // does not block on this same mutex.
    if (stopped) return;
    fn = onChange;
  }
  NSLog(QStringLiteral("Quillon: mic unit: %1 on device %2").arg(reason, device));
  if (fn) fn();
}
