#include "capture/CaptureRefusal.h"
#include "capture/FirstSegmentName.h"
#include "capture/PipeClock.h"
#include "capture/SegmentEncoder.h"
#include "core/Clock.h"

#include "support/TestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

TEST(SegmentEncoder, ArgumentsAreExactlyTheEncoderCommand) {
  const QStringList args = SegmentEncoder::arguments(48000, 2, "64k", 900, "/rec/it's here");
  EXPECT_EQ(args.join(' '),
            "-hide_banner -loglevel warning -nostdin -f f32le -ar 48000 -ac 2 -i pipe:0 -c:a aac -b:a 64k -f segment "
            "-segment_format adts -segment_format_options flush_packets=1 -segment_time 900 -segment_atclocktime 1 "
            "-strftime 1 -reset_timestamps 1 "
            "/rec/it's here/%Y-%m-%d_%H-%M-%S%z.aac");
  // The folder stays one argument whatever it holds: no shell ever sees it.
  EXPECT_EQ(args.last(), "/rec/it's here/%Y-%m-%d_%H-%M-%S%z.aac");
  EXPECT_EQ(args.size(), 31);
}

TEST(SegmentEncoder, SegmentLengthIsAtLeastAMinute) {
  struct Case {
    long long minutes;
    int seconds;
  } cases[] = {{0, 60}, {1, 60}, {-5, 60}, {15, 900}, {60, 3600}};
  for (const auto& c : cases) EXPECT_EQ(SegmentEncoder::segmentSeconds(c.minutes), c.seconds) << c.minutes;
}

TEST(PipeClock, FillsEveryGapFromTheLastFrameAndSkipsOnlyAStoppedProcess) {
  PipeClock pc;
  EXPECT_EQ(pc.fill(5.0, 48000), 0);  // not begun
  pc.begin(100.0);
  EXPECT_NEAR(static_cast<double>(pc.fill(100.05, 48000)), 2400, 1);
  EXPECT_EQ(pc.fill(100.05, 48000), 0);  // less than a frame due
  // A stream wrote half a second, then stalled for ten: the whole gap is due.
  pc.add(24000);
  EXPECT_EQ(pc.behind(100.55, 48000), 0);
  EXPECT_EQ(pc.fill(110.55, 48000), 480000);
  // Ahead of the clock (a stream delivered early): nothing, until the clock passes it.
  pc.add(4800);
  EXPECT_EQ(pc.behind(110.55, 48000), -4800);
  EXPECT_EQ(pc.fill(110.6, 48000), 0);
  // Two minutes held: a tenth of a second, and the whole gap counts as written.
  EXPECT_EQ(pc.fill(230.6, 48000), 4800);
  EXPECT_EQ(pc.behind(230.6, 48000), 0);
}

// Half-second hand-overs come in pieces, and a busy reader takes some late:
// the stream's place is that of a hand-over's last piece read on time.
TEST(StreamPlacement, AHandOverInPiecesOrReadLateKeepsTheStreamsPlace) {
  StreamPlacement place;
  const long long pieces[] = {7637, 8056, 8056, 251};  // 24000 frames in all
  // The last frame of hand-over k stands for 10 + 0.5 k; read `late` after it.
  const auto handOver = [&](int k, double late) {
    for (long long n : pieces) place.note(n, 10.0 + 0.5 * k + late, 0.5);
  };
  handOver(0, 0);
  EXPECT_FALSE(place.settled());  // its pieces may not all have come
  handOver(1, 0.3);               // read late
  EXPECT_TRUE(place.settled());
  EXPECT_NEAR(place.lastFrameAt(), 10.5, 1e-6);
  // Only the first piece of a hand-over has come: its frames sit where the
  // stream stands, not at their arrival.
  place.note(pieces[0], 11.0, 0.5);
  EXPECT_NEAR(place.lastFrameAt(), 10.5 + 7637.0 / 48000, 1e-6);
  for (int k = 3; k < 40; ++k) handOver(k, k % 3 == 0 ? 0.4 : 0.01);
  EXPECT_NEAR(place.lastFrameAt(), 10.0 + 0.5 * 39 + 0.01, 1e-6);
  // A suspended output: three seconds without a hand-over; the account
  // starts afresh from where the stream comes back.
  place.note(24000, 33.0, 0.5);
  EXPECT_FALSE(place.settled());
  EXPECT_NEAR(place.lastFrameAt(), 33.0, 1e-6);
}

// A held first write never opens a name that exists, however long the
// hold has lasted: the encoder would truncate the other session's file.
TEST(FirstSegmentGuard, AnExistingNameIsWaitedOutEvenAfterTheLongestHold) {
  const QString dir = TestEnv::freshDir(QStringLiteral("guard"));
  const double now = 1'800'000'000.25;
  TestEnv::writeFile(dir + QLatin1Char('/') + SegmentEncoder::fileName(now), "taken");
  FirstSegmentGuard guard{nullptr, dir, 0, true};
  EXPECT_FALSE(guard.open(now, FirstSegmentGuard::longestHold + 1));
  EXPECT_TRUE(guard.open(now + 1, FirstSegmentGuard::longestHold + 2));  // the next second is free
  EXPECT_TRUE(guard.open(now, FirstSegmentGuard::longestHold + 3));      // and stays open
}

// The encoder's late first segment takes the first free second from its
// first sample on; another segment's name is never taken, and a file that
// never appears is given up on.
TEST(FirstSegmentName, TheFirstFreeSecondFromTheFirstSampleIsTaken) {
  const QString dir = TestEnv::freshDir(QStringLiteral("firstname"));
  const double t = 1'800'000'000;
  const auto path = [&](double s) { return dir + QLatin1Char('/') + SegmentEncoder::fileName(s); };
  TestEnv::writeFile(path(t), "an earlier session's");
  FirstSegmentName name{dir, true};
  EXPECT_FALSE(name.settle(t + 3));  // nothing written yet
  name.wrote(t + 3.2, t + 0.5);
  EXPECT_FALSE(name.settle(t + 3.5));
  TestEnv::writeFile(path(t + 4), "this session's");  // opened a second after the last look
  EXPECT_TRUE(name.settle(t + 5));
  EXPECT_EQ(TestEnv::readFile(path(t)), "an earlier session's");
  EXPECT_EQ(TestEnv::readFile(path(t + 1)), "this session's");
  EXPECT_FALSE(QFileInfo::exists(path(t + 4)));

  FirstSegmentName never{dir, true};
  never.wrote(t + 100, t + 100);
  EXPECT_FALSE(never.settle(t + 100 + FirstSegmentName::longestSearch - 1));
  EXPECT_TRUE(never.settle(t + 100 + FirstSegmentName::longestSearch + 1));
}

TEST(CaptureRefusal, Delays) {
  const double refusals[] = {5, 15, 60, 300, 300};
  const double displays[] = {2, 5, 15, 30, 30};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CaptureRefusal::retryDelay(i), refusals[i]);
    EXPECT_EQ(CaptureRefusal::displayRetryDelay(i), displays[i]);
  }
  EXPECT_TRUE(CaptureRefusal::isDisplayLoss("no display available (x)"));
  EXPECT_TRUE(CaptureRefusal::isRefusal("Access denied"));
  EXPECT_FALSE(CaptureRefusal::isRefusal(""));
}

TEST(WriteAllFD, WritesEverythingAndStopsAtAFailedWrite) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<char> big(200000, 'x');
  std::atomic<size_t> got{0};
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got += static_cast<size_t>(n);
  });
  writeAllFD(fds[1], big.data(), big.size());
  ::close(fds[1]);
  reader.join();
  EXPECT_EQ(got.load(), big.size());
  ::close(fds[0]);
  writeAllFD(fds[1], big.data(), 10);  // a closed descriptor: returns quietly

  // A reader that went away: the write fails, the process lives on.
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  writeAllFD(fds[1], big.data(), big.size());
  sigaction(SIGPIPE, &old, nullptr);
  ::close(fds[1]);
}

TEST(EncoderProcess, EndOfInputEndsTheChildAndInterruptIsReported) {
  std::atomic<int> status{-1};
  std::atomic<bool> signaled{false};
  auto cat = EncoderProcess::launch("cat", {}, [&](int s, bool sig) {
    signaled = sig;
    status = s;
  });
  ASSERT_TRUE(cat);
  EXPECT_TRUE(cat->running());
  writeAllFD(cat->writeFd(), "hello", 5);
  cat->closeInput();
  EXPECT_TRUE(cat->waitExit(5));
  EXPECT_TRUE(TestEnv::waitFor([&] { return status.load() == 0; }));
  EXPECT_FALSE(signaled);

  auto sleeper = EncoderProcess::launch("sleep", {"30"}, [&](int s, bool sig) {
    signaled = sig;
    status = s;
  });
  ASSERT_TRUE(sleeper);
  sleeper->interrupt();
  EXPECT_TRUE(sleeper->waitExit(5));
  EXPECT_TRUE(TestEnv::waitFor([&] { return signaled.load() && status.load() == SIGINT; }));
  sleeper->interrupt();  // after the exit: harmless

  EXPECT_FALSE(EncoderProcess::launch("no-such-encoder-here", {}, nullptr));
}
