#pragma once
#include "capture/LevelBook.h"

#include <cstddef>
#include <vector>

// The main microphone's ring and its mixing into the interleaved buffers
// that go to the encoder. Touched only on the recorder's audio queue.
class MicMix {
 public:
  static constexpr std::size_t compactAfter = 8192;

  // Appends captured mono samples; keeps at most rate / 2 unread, and
  // compacts the consumed prefix so a stalled mix cannot grow the ring.
  void append(const float* samples, std::size_t count, int rate);
  void clear();

  struct Result {
    std::vector<float> main;   // the microphone samples taken
    std::vector<float> blend;  // what was added to every channel (empty when none)
  };
  // Adds the unread microphone samples to every channel of the buffer,
  // clamped to [-1, 1]; notes "main" and "blend" in the level book.
  Result mix(float* buffer, std::size_t count, int chans, LevelBook& levels, int rate);

  std::size_t unread() const { return ring_.size() - head_; }
  std::size_t head() const { return head_; }
  std::size_t size() const { return ring_.size(); }

 private:
  void compact();
  std::vector<float> ring_;
  std::size_t head_ = 0;
};

// Averages interleaved channels to mono; a trailing partial frame is dropped.
std::vector<float> downmix(const float* samples, std::size_t count, int chans);
