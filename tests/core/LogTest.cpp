#include "core/Log.h"
#include "platform/log/FakeLogSink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// Captures the standard-error half of NSLog through a pipe.
class StderrCapture {
 public:
  StderrCapture() {
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    AppLog::setStderrFd(fds_[1]);
  }
  ~StderrCapture() {
    AppLog::setStderrFd(-1);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  QByteArray take() {
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
  }

 private:
  int fds_[2];
};
}  // namespace

TEST(NSLog, TextWithoutArgumentsIsWrittenUnchanged) {
  StderrCapture err;
  NSLog("50% done");
  EXPECT_EQ(err.take(), QByteArray("50% done\n"));
  NSLog(QStringLiteral("100%% sure %d"));
  EXPECT_EQ(err.take(), QByteArray("100%% sure %d\n"));
}

TEST(NSLog, ArgumentsAreFormatted) {
  StderrCapture err;
  NSLog("%d%% done by %@ in %.0f s", 50, QStringLiteral("the encoder"), 2.6);
  EXPECT_EQ(err.take(), QByteArray("50% done by the encoder in 3 s\n"));
  NSLog("[%5s|%-4d|%03d|%x|%s]", "ab", 7, 5, 255u, std::string("é"));
  EXPECT_EQ(err.take(), QByteArray("[   ab|7   |005|ff|\xc3\xa9]\n"));
  // Too few arguments print nothing for the missing ones instead of reading garbage.
  NSLog("%@ and %@", "one");
  EXPECT_EQ(err.take(), QByteArray("one and \n"));
}

TEST(NSLog, SystemLoggerHalfFollowsItsLevelButStderrAlwaysGetsTheLine) {
  FakeLogSink sink;
  AppLog::setSink(&sink);
  StderrCapture err;
  NSLog("first");
  sink.enabled = false;
  NSLog("second");
  AppLog::setSink(nullptr);
  EXPECT_EQ(sink.lines(), QStringList{QStringLiteral("first")});
  EXPECT_EQ(err.take(), QByteArray("first\nsecond\n"));
}
