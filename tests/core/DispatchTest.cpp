#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <thread>

TEST(SerialQueue, RunsTasksInOrderOffTheCallingThreadAndSyncWaits) {
  SerialQueue q(QStringLiteral("io.quillon.Quillon.test"));
  std::vector<int> seen;
  std::thread::id worker;
  for (int i = 0; i < 100; ++i) q.async([&, i] { seen.push_back(i); worker = std::this_thread::get_id(); });
  q.sync([] {});
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_NE(worker, std::this_thread::get_id());

  bool nested = false;  // sync from inside the queue runs inline instead of deadlocking
  q.sync([&] { q.sync([&] { nested = true; }); });
  EXPECT_TRUE(nested);
}

// The queue's own thread keeps a repeating tick's time: ticks run there, in
// line with the tasks, one at a time however long the queue is held up, at
// a changed interval from the next tick on, and never after cancelRepeat.
TEST(SerialQueue, RepeatsATickOnItsOwnThreadAndSkipsTicksWhileOneWaits) {
  SerialQueue q(QStringLiteral("io.quillon.Quillon.test"));
  std::thread::id worker;
  q.sync([&] { worker = std::this_thread::get_id(); });
  auto interval = std::make_shared<std::atomic<double>>(0.01);
  std::atomic<int> ticks{0};
  std::atomic<bool> offThread{false};
  const int id = q.repeat(interval, [&] {
    if (std::this_thread::get_id() != worker) offThread = true;
    ++ticks;
  });
  EXPECT_TRUE(TestEnv::waitFor([&] { return ticks.load() >= 5; }));

  // Held up for twenty intervals: one tick waits, the rest are skipped.
  q.sync([&] {
    const int before = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ticks.load(), before);
  });
  const int afterHold = ticks.load();
  q.sync([] {});
  EXPECT_LE(ticks.load() - afterHold, 2);

  // A long interval from the next tick on.
  interval->store(3600);
  q.sync([] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int slow = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ticks.load(), slow);

  interval->store(0.01);
  const int second = q.repeat(interval, [&] { ticks += 1000; });
  EXPECT_TRUE(TestEnv::waitFor([&] { return ticks.load() >= slow + 1000; }));
  q.cancelRepeat(second);
  q.cancelRepeat(id);
  q.sync([] {});
  const int last = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ticks.load(), last);
  EXPECT_FALSE(offThread.load());
}

TEST(Dispatch, ToMainRunsOnTheMainLoop) {
  bool ran = false;
  std::thread([&] { Dispatch::toMain([&] { ran = Dispatch::isMainThread(); }); }).join();
  EXPECT_TRUE(TestEnv::waitFor([&] { return ran; }));
}

TEST(FakeScheduler, RunsDueTasksInTimeOrderIncludingOnesAddedOnTheWay) {
  FakeClock clock;
  FakeScheduler s(clock);
  QStringList order;
  s.after(2.5, [&] { order << QStringLiteral("2.5"); });
  s.after(0.8, [&] {
    order << QStringLiteral("0.8");
    s.after(0.5, [&] { order << QStringLiteral("1.3"); });
  });
  int ticks = 0;
  const auto tick = s.every(1.0, [&] { ++ticks; });
  s.advance(2.0);
  EXPECT_EQ(order, (QStringList{QStringLiteral("0.8"), QStringLiteral("1.3")}));
  EXPECT_EQ(ticks, 2);
  s.cancel(tick);
  s.advance(1.0);
  EXPECT_EQ(order.back(), QStringLiteral("2.5"));
  EXPECT_EQ(ticks, 2);
  EXPECT_DOUBLE_EQ(clock.uptime(), 1000.0 + 3.0);
}

TEST(MainScheduler, FiresOnTheRunLoop) {
  MainScheduler s;
  int fired = 0;
  s.after(0.01, [&] { ++fired; });
  const auto cancelled = s.after(0.01, [&] { fired += 100; });
  s.cancel(cancelled);
  EXPECT_TRUE(TestEnv::waitFor([&] { return fired > 0; }));
  EXPECT_EQ(fired, 1);
}
