#include "capture/SegmentEncoder.h"

#include "core/Bundle.h"
#include "core/ChildProcess.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <ctime>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace SegmentEncoder {
int segmentSeconds(long long segmentMin) {
  const long long t = segmentMin * 60;
  return static_cast<int>(t < 60 ? 60 : (t > 86400 ? 86400 : t));
}

QString fileName(double t) {
  const time_t seconds = static_cast<time_t>(std::floor(t));
  tm local{};
  localtime_r(&seconds, &local);
  char name[64];
  const std::size_t n = std::strftime(name, sizeof name, kNamePattern, &local);
  return QString::fromLatin1(name, static_cast<qsizetype>(n));
}

QStringList arguments(int rate, int channels, const QString& bitrate, int segmentSeconds, const QString& dir) {
  return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("warning"),
          QStringLiteral("-nostdin"), QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
          QString::number(rate), QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-i"),
          QStringLiteral("pipe:0"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), bitrate,
          QStringLiteral("-f"), QStringLiteral("segment"), QStringLiteral("-segment_format"), QStringLiteral("adts"),
          // Each packet reaches the file at once: the muxer's own buffer would
          // otherwise hold about half a minute that a dying encoder takes along.
          QStringLiteral("-segment_format_options"), QStringLiteral("flush_packets=1"),
          QStringLiteral("-segment_time"), QString::number(segmentSeconds), QStringLiteral("-segment_atclocktime"),
          QStringLiteral("1"), QStringLiteral("-strftime"), QStringLiteral("1"), QStringLiteral("-reset_timestamps"),
          QStringLiteral("1"), dir + QLatin1Char('/') + QString::fromLatin1(kNamePattern)};
}
}  // namespace SegmentEncoder

bool FirstSegmentGuard::open(double now, double uptime) {
  if (!held) return true;
  const bool tooLong = uptime - since > longestHold;
  if (!tooLong && previous && previous->running()) return false;
  if (QFileInfo::exists(dir + QLatin1Char('/') + SegmentEncoder::fileName(now))) return false;
  held = false;
  previous.reset();
  return true;
}

namespace {
// One write, retried when interrupted. A reader that went away must fail the
// write, not end the process, even where SIGPIPE is not ignored: the writing
// thread keeps it blocked and takes back the one a failed write leaves pending.
ssize_t writeOnce(int fd, const char* p, std::size_t count) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  static thread_local const bool blocked = pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr) == 0;
  (void)blocked;
  ssize_t n = 0;
  while ((n = ::write(fd, p, count)) < 0 && errno == EINTR) {
  }
  if (n < 0 && errno == EPIPE) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
    errno = EPIPE;
  }
  return n;
}
}  // namespace

void writeAllFD(int fd, const void* buffer, std::size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t n = writeOnce(fd, p, count);
    if (n < 0 && errno == EAGAIN) {
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n <= 0) return;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

std::size_t writeSomeFD(int fd, const void* buffer, std::size_t count) {
  const char* p = static_cast<const char*>(buffer);
  std::size_t taken = 0;
  while (taken < count) {
    const ssize_t n = writeOnce(fd, p + taken, count - taken);
    if (n < 0 && errno == EAGAIN) return taken;
    if (n <= 0) return count;
    taken += static_cast<std::size_t>(n);
  }
  return taken;
}

std::shared_ptr<EncoderProcess> EncoderProcess::open(QString* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = QStringLiteral("no pipe");
    return nullptr;
  }
  // About 2.7 s of 48 kHz stereo float: room for the encoder to pause
  // without holding up the audio queue.
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::shared_ptr<EncoderProcess> p(new EncoderProcess());
  p->readFd_ = fds[0];
  p->writeFd_ = fds[1];
  return p;
}

std::shared_ptr<EncoderProcess> EncoderProcess::launch(const QString& program, const QStringList& args,
                                                       ExitHandler onExit, QString* error) {
  std::shared_ptr<EncoderProcess> p = open(error);
  if (!p || !p->run(program, args, std::move(onExit), error)) return nullptr;
  return p;
}

bool EncoderProcess::run(const QString& program, const QStringList& args, ExitHandler onExit, QString* error) {
  if (readFd_ < 0) {
    if (error) *error = QStringLiteral("the pipe has no reading end");
    return false;
  }
  const QString childPath = QString::fromLatin1(kChildPath);
  const QString exe = program.contains(QLatin1Char('/')) ? program : ChildProcess::resolve(program, childPath);
  if (exe.isEmpty()) {
    if (error) *error = program + QStringLiteral(" not found");
    return false;
  }

  std::vector<QByteArray> argBytes{QFile::encodeName(exe)};
  for (const QString& a : args) argBytes.push_back(a.toUtf8());
  std::vector<char*> argv;
  for (auto& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<QByteArray> envBytes;
  for (char** e = environ; e && *e; ++e)
    if (::strncmp(*e, "PATH=", 5) != 0) envBytes.emplace_back(*e);
  envBytes.push_back(QByteArray("PATH=") + childPath.toLatin1());
  std::vector<char*> envp;
  for (auto& e : envBytes) envp.push_back(e.data());
  envp.push_back(nullptr);

  // fork and exec rather than posix_spawn: the child needs umask 077 so the
  // segments are private (0600), and the parent's umask is process-wide.
  // Between fork and exec the child makes only async-signal-safe calls.
  const int in = readFd_;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::umask(077);
    if (::dup2(in, 0) < 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) {
    if (error) *error = QStringLiteral("could not start the encoder");
    return false;
  }
  ::close(readFd_);
  readFd_ = -1;
  pid_ = pid;
  std::weak_ptr<EncoderProcess> weak = weak_from_this();
  // The waiter learns of the exit without reaping, marks it under the lock,
  // then reaps: a signal sent under the lock never reaches a reused pid. It
  // may outlive the recorder and every process object: it holds nothing of
  // theirs but a weak reference, and logs through the guarded sink.
  std::thread([weak, pid, onExit = std::move(onExit)]() mutable {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    int status = 0;
    if (auto self = weak.lock()) {
      std::lock_guard<std::mutex> g(self->lock_);
      self->exited_ = true;
      ::waitpid(pid, &status, 0);
    } else {
      ::waitpid(pid, &status, 0);
    }
    const bool signaled = WIFSIGNALED(status);
    if (onExit) onExit(signaled ? WTERMSIG(status) : WEXITSTATUS(status), signaled);
  }).detach();
  return true;
}

EncoderProcess::~EncoderProcess() {
  closeInput();
  if (readFd_ >= 0) ::close(readFd_);
}

void EncoderProcess::closeInput() {
  if (inputClosed_.exchange(true)) return;
  ::close(writeFd_);
}

void EncoderProcess::interrupt() { signal(SIGINT); }

void EncoderProcess::signal(int sig) {
  std::lock_guard<std::mutex> g(lock_);
  if (started() && !exited_) ::kill(pid_, sig);
}

bool EncoderProcess::waitExit(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (started() && !exited_) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
