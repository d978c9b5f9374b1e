#pragma once
#include <QString>
#include <memory>

// An exclusive lock (flock) on a file in the support folder, held for the
// life of the process: one running copy per user even without a session
// bus, where the bus name cannot say so. The kernel lets go when the
// process ends, however it ends.
class InstanceLock {
 public:
  // Opens (creating it 0600, with its folder) and locks the file; nothing
  // when another process holds the lock. A file that cannot be opened at
  // all guards nothing and does not stop this copy: an empty lock is
  // answered, and `held()` says false.
  static std::unique_ptr<InstanceLock> take(const QString& path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool held() const { return fd_ >= 0; }
  static constexpr char fileName[] = "quillon.lock";

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};
