#pragma once
#include <condition_variable>
#include <mutex>
#include <set>
#include <sys/types.h>

// The running children of one kind (the engine scripts), so that a quit can
// end them instead of waiting for them: `end` sends SIGTERM and refuses later
// starts; `waitOrKill` sends SIGKILL to those still running after a grace
// period. Thread-safe: children start and end on pool threads.
class ChildGroup {
 public:
  static constexpr double graceSeconds = 2.0;

  // A child started; false when the group has ended (the caller kills it).
  bool add(pid_t pid);
  void remove(pid_t pid);
  void end();
  // Returns once every child has ended or been sent SIGKILL.
  void waitOrKill(double grace = graceSeconds);
  bool ended() const;
  size_t running() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::set<pid_t> pids_;
  bool ended_ = false;
};
