#pragma once
#include "platform/audio/AudioSystem.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

// The slices of one microphone stream, shared by the capture thread (which
// fills slots without locking, allocating or waiting) and one worker thread
// (which hands them on in order).
class MicRing {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kFailureLimit = 24;
  explicit MicRing(std::size_t slotCapacity);

  // Capture thread: one slice; null samples with a count are a hole (kept
  // as silence), with no count a failed read.
  void render(const float* samples, std::size_t count);
  // Worker: hands on every filled slot in order, then answers the fault to
  // report (once per ring), if any.
  std::optional<QString> drain(const std::function<void(const float*, std::size_t)>& deliver);

  long long dropped() const { return dropped_.load(); }
  void finish();
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  void waitForWork() { wake_.acquire(); }

 private:
  std::vector<std::vector<float>> buffers_;
  std::vector<std::size_t> lengths_;
  std::size_t capacity_;
  std::atomic<long long> written_{0};
  std::atomic<long long> consumed_{0};
  std::atomic<long long> dropped_{0};
  std::atomic<bool> oversized_{false};
  std::atomic<int> failures_{0};
  std::atomic<bool> finished_{false};
  std::counting_semaphore<1 << 20> wake_{0};
  bool reported_ = false;
};

// One open microphone: a record stream of 32-bit float mono at 48 kHz whose
// capture thread fills a MicRing, and a worker thread that delivers the
// slices. Device changes and ring faults reach onChange on the main thread;
// the owner decides whether to rebuild.
class InputOnlyMic {
 public:
  static constexpr int preferredIOFrames = 4096;
  // While nothing needs the microphone soon, it delivers this much at a time.
  static constexpr int relaxedIOFrames = 24000;
  // The most one delivery can hold: the server hands over at most 64 KiB at
  // once, whatever the fragment asked for.
  static constexpr int largestSlice = 16384;
  using Deliver = std::function<void(const float* samples, std::size_t frames)>;

  // device none = the default input, which is then followed. logFailures
  // false keeps a retry's failure out of the log.
  static std::unique_ptr<InputOnlyMic> start(AudioSystem& audio, std::optional<QString> device, int ioFrames,
                                             const QString& label, std::function<void()> onChange, Deliver deliver,
                                             bool logFailures = true);
  ~InputOnlyMic();
  void stop();
  // Asks the server for deliveries of about this many frames from now on.
  void setIOFrames(int frames);

  // A change of the server's devices (main thread).
  void deviceEvent(AudioChange change, std::uint32_t index);

  long long droppedBuffers() const { return ring_->dropped(); }
  const QString& device() const { return device_; }
  int ioFrames() const { return ioFrames_; }

 private:
  InputOnlyMic() = default;
  // What the callbacks may touch after the mic is gone.
  struct Notice {
    std::mutex lock;
    bool stopped = false;
    QString device;
    std::function<void()> onChange;
    void changed(const QString& reason);
  };
  AudioSystem* audio_ = nullptr;
  QString device_;
  std::uint32_t deviceIndex_ = 0;
  bool followDefault_ = false;
  int ioFrames_ = preferredIOFrames;
  std::shared_ptr<MicRing> ring_;  // shared with the worker, which may outlive a stuck stop
  std::shared_ptr<std::atomic<bool>> workerDone_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<AudioInput> input_;
  std::thread worker_;
  std::shared_ptr<Notice> notice_ = std::make_shared<Notice>();
};
