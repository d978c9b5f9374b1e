#include "core/Log.h"
#include "platform/log/FakeLogSink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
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

// A thread may be inside the sink's write when its owner replaces it (an
// encoder's waiter logging at quit): the owner destroys the sink as soon as
// setSink returns, so setSink waits for that write to end.
TEST(NSLog, ReplacingTheSinkWaitsForAWriteInFlight) {
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, open = false;
  };
  struct HeldSink final : LogSink {
    Gate& gate;
    QStringList lines;
    explicit HeldSink(Gate& g) : gate(g) {}
    bool defaultLevelEnabled() const override { return true; }
    void write(const QString& line) override {
      std::unique_lock<std::mutex> g(gate.lock);
      gate.entered = true;
      gate.changed.notify_all();
      gate.changed.wait(g, [&] { return gate.open; });
      lines << line;  // the sink's own memory, after the wait
    }
  };
  StderrCapture err;
  Gate gate;
  auto sink = std::make_unique<HeldSink>(gate);
  AppLog::setSink(sink.get());
  std::thread late([] { NSLog("the encoder exited"); });
  {
    std::unique_lock<std::mutex> g(gate.lock);
    ASSERT_TRUE(gate.changed.wait_for(g, std::chrono::seconds(30), [&] { return gate.entered; }));
  }
  std::atomic<bool> replaced{false};
  std::thread owner([&] {
    AppLog::setSink(nullptr);
    replaced = true;
  });
  for (int i = 0; i < 100 && !replaced; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(replaced) << "the sink was replaced while a line was still being written to it";
  {
    std::lock_guard<std::mutex> g(gate.lock);
    gate.open = true;
  }
  gate.changed.notify_all();
  owner.join();
  late.join();
  EXPECT_TRUE(replaced);
  EXPECT_EQ(sink->lines, QStringList{QStringLiteral("the encoder exited")});
  sink.reset();
  NSLog("after the sink went");  // reaches standard error only
  EXPECT_EQ(err.take(), QByteArray("the encoder exited\nafter the sink went\n"));
}
