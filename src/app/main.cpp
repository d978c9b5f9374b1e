#include "core/Log.h"
#include "platform/log/SyslogSink.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

void onTerminate(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[0], &c, 1);
}
}  // namespace

int main(int argc, char** argv) {
  static SyslogSink syslogSink;
  AppLog::setSink(&syslogSink);

  std::signal(SIGPIPE, SIG_IGN);
  // Without a display (a server, CI, an ssh session) run offscreen rather than abort.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    NSLog("Quillon: no display found; running without windows");
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  // SIGTERM and SIGINT end the run loop through a socket pair, so the quit
  // path runs on the main thread like an orderly quit.
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe);
  QSocketNotifier notifier(gSignalPipe[1], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::read(gSignalPipe[1], &c, 1);
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  NSLog("Quillon: started (pid %d)", static_cast<int>(::getpid()));
  const int code = QApplication::exec();
  NSLog("Quillon: quitting");
  return code;
}
