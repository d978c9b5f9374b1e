/*
 * Tracks running child pids under one mutex: add refuses once end has set the flag, end sends
 * SIGTERM to each pid present, and every remove wakes waitOrKill, which returns as soon as the set
 * empties or sends SIGKILL to those left when the grace period runs out.
 */
#include "core/ChildGroup.h"

#include <chrono>
#include <csignal>

bool ChildGroup::add(pid_t pid) {
  std::lock_guard<std::mutex> guard(lock_);
  if (ended_) return false;
  pids_.insert(pid);
  return true;
}

void ChildGroup::remove(pid_t pid) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    pids_.erase(pid);
  }
  changed_.notify_all();
}

void ChildGroup::end() {
  std::lock_guard<std::mutex> guard(lock_);
  ended_ = true;
  for (pid_t pid : pids_) ::kill(pid, SIGTERM);
}

void ChildGroup::waitOrKill(double grace) {
  std::unique_lock<std::mutex> guard(lock_);
  const auto wait = std::chrono::duration<double>(grace);
  if (changed_.wait_for(guard, wait, [this] { return pids_.empty(); })) return;
  for (pid_t pid : pids_) ::kill(pid, SIGKILL);
}

bool ChildGroup::ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

size_t ChildGroup::running() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pids_.size();
}
