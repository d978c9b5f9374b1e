#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>

// The encoder child: ffmpeg reads raw float samples from a pipe and cuts
// clock-aligned ADTS AAC segments named by local time and UTC offset.
namespace SegmentEncoder {
inline constexpr char kNamePattern[] = "%Y-%m-%d_%H-%M-%S%z.aac";
// The name the encoder gives a segment that opens at `t` (local time).
QString fileName(double t);
// The segment length in seconds for a setting in minutes: at least 60.
int segmentSeconds(long long segmentMin);
// The encoder's arguments (after the program name), one array entry each.
QStringList arguments(int rate, int channels, const QString& bitrate, int segmentSeconds, const QString& dir);
}  // namespace SegmentEncoder

class EncoderProcess;

// Holds a session's first write to its encoder until its first segment
// cannot take the name of another: names carry whole seconds and the
// encoder truncates the file it opens, which it does only once samples
// arrive. The write goes when the previous encoder has ended and no segment
// of the current second exists. A previous encoder that never ends is waited
// for `longestHold` at most (a loaded machine can take seconds to start
// one); a segment of the current second is always waited out, which takes
// at most a second.
struct FirstSegmentGuard {
  static constexpr double longestHold = 15;
  std::shared_ptr<EncoderProcess> previous;
  QString dir;
  double since = 0;  // uptime the hold began
  bool held = false;

  // True once writes may go (and from then on); `now` is wall-clock seconds.
  bool open(double now, double uptime);
};

// Writes the whole buffer, looping over short writes and waiting while a
// non-blocking descriptor is full; stops silently at the first write that
// fails or writes nothing.
void writeAllFD(int fd, const void* buffer, std::size_t count);
// Writes what a non-blocking descriptor takes now; answers the bytes taken.
// A failed write (the reader went away) takes everything: nothing could
// ever be written after it.
std::size_t writeSomeFD(int fd, const void* buffer, std::size_t count);

// One encoder with its standard input on a pipe. The pipe may be made first
// and the child started on it later (a session whose folder takes no files
// yet). The pipe's write end is kept out of every child, so the encoder sees
// the end of input as soon as we close it or die. The write end does not
// block, so a writer can keep what the encoder has no room for yet instead
// of waiting on it.
class EncoderProcess : public std::enable_shared_from_this<EncoderProcess> {
 public:
  using ExitHandler = std::function<void(int status, bool signaled)>;
  ~EncoderProcess();

  // The pipe alone; `run` starts the child on it. Null on failure.
  static std::shared_ptr<EncoderProcess> open(QString* error = nullptr);
  // Starts `program` (resolved on the child PATH) with the arguments and the
  // child PATH on the pipe; the exit handler runs on a waiter thread. False
  // on failure (the pipe stays, without a child); once only.
  bool run(const QString& program, const QStringList& args, ExitHandler onExit, QString* error = nullptr);
  // `open` and `run` together. Null on failure.
  static std::shared_ptr<EncoderProcess> launch(const QString& program, const QStringList& args, ExitHandler onExit,
                                                QString* error = nullptr);

  int writeFd() const { return writeFd_; }
  pid_t pid() const { return pid_; }
  // The child was started.
  bool started() const { return pid_ > 0; }
  // The child was started and has not ended.
  bool running() const { return started() && !exited_.load(); }
  // Closes the write end (the encoder reads the end of input). Idempotent.
  void closeInput();
  // Sends SIGINT unless the process already ended or never started.
  void interrupt();
  // Sends the signal unless the process already ended or never started.
  void signal(int sig);
  // Blocks until the process ended or the limit passed; true when it ended
  // (at once for a pipe that never had a child).
  bool waitExit(double seconds);

 private:
  EncoderProcess() = default;
  std::atomic<pid_t> pid_{-1};
  int writeFd_ = -1;
  int readFd_ = -1;  // until the child has it
  std::mutex lock_;  // orders signals against reaping, so a reused pid is never hit
  std::atomic<bool> exited_{false};
  std::atomic<bool> inputClosed_{false};
};
