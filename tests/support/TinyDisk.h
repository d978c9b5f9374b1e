#pragma once
#include <QString>
#include <sys/resource.h>

// A small disk for tests of full and read-only folders: a tmpfs of the given
// size mounted on a fresh folder when this process may mount. Where it may
// not (CI without the right), the folder is an ordinary one and "full" is the
// kernel's file-size limit set to zero: every write that would grow a file
// then fails (EFBIG) on the same paths, as writes on a full disk do. The
// limit is process-wide, so in that mode every file of the process is full.
// Unmounts and lifts the limit when it goes, whatever way the test ends.
class TinyDisk {
 public:
  explicit TinyDisk(long long bytes = 256 * 1024);
  ~TinyDisk();
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  const QString& path() const { return path_; }
  bool mounted() const { return mounted_; }
  // What the test runs on, for its log: "tmpfs" or "file-size limit".
  const char* kind() const { return mounted_ ? "tmpfs" : "file-size limit"; }

  // No file on the disk can grow any more.
  void fill();
  // Space returns.
  void makeRoom();
  // Remounts read-only; false where the disk is not a mount.
  bool makeReadOnly();
  void makeWritable();

 private:
  QString path_;
  bool mounted_ = false;
  bool limited_ = false;
  rlimit savedLimit_{};
};
