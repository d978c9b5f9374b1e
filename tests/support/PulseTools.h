#pragma once
// For tests run under with-pulse.sh: talk to the private sound server.
#include "core/ChildProcess.h"

#include <QFile>
#include <gtest/gtest.h>
#include <csignal>

namespace PulseTools {
// Runs pactl with the arguments; answers its output (a loaded module's index).
inline QString pactl(const QStringList& args) {
  ChildRequest r;
  r.program = QStringLiteral("pactl");
  r.args = args;
  r.timeLimit = 10;
  const ChildResult res = ChildProcess::run(r);
  EXPECT_TRUE(res.ok()) << args.join(' ').toStdString() << res.err.toStdString();
  return QString::fromUtf8(res.out).trimmed();
}

// The private server's process id (with-pulse.sh keeps its pid file).
inline pid_t serverPid() {
  QFile f(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  return static_cast<pid_t>(f.readAll().trimmed().toLongLong());
}

// Holds the server stopped (SIGSTOP) for a scope, or until resume().
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~Stopped() { resume(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};
}  // namespace PulseTools
