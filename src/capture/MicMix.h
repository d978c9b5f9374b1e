#pragma once
#include "capture/Automix.h"
#include "capture/LevelBook.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The main microphone's ring, the extra microphones' rings and their mixing
// into the interleaved buffers that go to the encoder: one microphone goes
// in as it is, several through the automix. Touched only on the recorder's
// audio queue.
class MicMix {
 public:
  static constexpr std::size_t compactAfter = 8192;

  // Appends captured mono samples; keeps at most the backlog unread, and
  // compacts the consumed prefix so a stalled mix cannot grow the ring.
  void append(const float* samples, std::size_t count, int rate);
  void clear();
  // An extra microphone's samples; each ring keeps the newest backlog.
  void appendExtra(std::uint32_t id, const float* samples, std::size_t count, int rate);
  // The unread samples a ring keeps: half a second, or more while the
  // microphones and the call audio arrive in long deliveries, where half a
  // second would be a single late delivery of slack.
  void setBacklogSeconds(double seconds) { backlogSeconds_ = seconds; }
  std::size_t backlog(int rate) const { return static_cast<std::size_t>(rate * backlogSeconds_); }
  // Drops the extra rings and starts the automix afresh.
  void clearExtras();

  struct Result {
    std::vector<float> main;   // the microphone samples taken
    std::vector<float> blend;  // what was added to every channel (empty when none)
  };
  // Adds the blend of the unread microphone samples to every channel of the
  // buffer, clamped to [-1, 1]; notes "main", "mic-<id>" and "blend" in the
  // level book.
  Result mix(float* buffer, std::size_t count, int chans, LevelBook& levels, int rate);

  std::size_t unread() const { return ring_.size() - head_; }
  std::size_t head() const { return head_; }
  std::size_t size() const { return ring_.size(); }
  std::size_t extraUnread(std::uint32_t id) const {
    const auto it = extras_.find(id);
    return it == extras_.end() ? 0 : it->second.size();
  }

 private:
  void compact();
  std::vector<float> ring_;
  std::size_t head_ = 0;
  double backlogSeconds_ = 0.5;
  std::map<std::uint32_t, std::vector<float>> extras_;  // in ascending identifier order
  Automix automix_;
};

// Averages interleaved channels to mono; a trailing partial frame is dropped.
std::vector<float> downmix(const float* samples, std::size_t count, int chans);
