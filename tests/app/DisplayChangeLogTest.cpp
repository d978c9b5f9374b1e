/*
 * Checks how display-change events are gathered into one log line per one-second window and how
 * that line is worded. `summary` and `names` are pure formatters tested directly. `note` collects
 * events while a fake scheduler advances time, and the sink captures each line written when a
 * window closes. Source events raised on another thread are expected to reach the scheduler and
 * not be handled on the emitting thread.
 */
#include "app/DisplayChangeLog.h"
#include "platform/display/FakeDisplaySource.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using F = std::uint32_t;

TEST(DisplayChangeLog, SummaryAndNamesMatchTheWording) {
  // Three events on two displays take plural nouns, and the flags are named in table order. A
  // count of one takes the singular, and a negative online count is printed as given.
  EXPECT_EQ(DisplayChangeLog::summary(3, DisplayFlags::begin | DisplayFlags::remove, 2, 1, QStringLiteral("recording off")),
            QStringLiteral("display change: 3 events on 2 displays [begin, removed], 1 online; recording off"));
  EXPECT_EQ(DisplayChangeLog::summary(1, DisplayFlags::add, 1, -1, QStringLiteral("x")),
            QStringLiteral("display change: 1 event on 1 display [added], -1 online; x"));
  EXPECT_EQ(DisplayChangeLog::names(0), QStringLiteral("none"));
  // A mask with no bit in the name table reads the same as zero.
  EXPECT_EQ(DisplayChangeLog::names(0x80000), QStringLiteral("none"));  // bits outside the table
  EXPECT_EQ(DisplayChangeLog::names(0x1fff), QStringLiteral("begin, moved, main changed, mode, added, removed, enabled, "
                                                            "disabled, mirrored, unmirrored, desktop shape"));
}

// Timeline: the first note at t=0 opens the window, and both notes at 0.6 join it. Advancing to
// 1.1 closes it with 3 events on displays 7 and 8. Display 9's note at 1.1 opens a second window,
// which the later advance closes.
TEST(DisplayChangeLog, OneLinePerOneSecondWindow) {
  FakeClock clock;
  FakeScheduler scheduler(clock);
  FakeDisplaySource source;
  FakeLogSink sink;
  AppLog::setSink(&sink);
  DisplayChangeLog log(source, scheduler);
  // The suffix comes from the most recently installed callback, read when the line is written, so
  // both lines end with the second text.
  log.install([] { return QStringLiteral("recording off, 50% sure"); });
  log.install([] { return QStringLiteral("recording on, 100% sure"); });  // replaces, does not re-register
  EXPECT_EQ(source.registrations, 1);

  log.note(7, DisplayFlags::begin);
  scheduler.advance(0.6);
  log.note(8, DisplayFlags::remove);
  log.note(7, DisplayFlags::begin);
  scheduler.advance(0.5);  // the window closes 1 s after the first event, not after the last
  log.note(9, DisplayFlags::add);
  scheduler.advance(1.0);
  log.flush();  // nothing pending: no line
  AppLog::setSink(nullptr);

  ASSERT_EQ(sink.lines().size(), 2);
  EXPECT_EQ(sink.lines()[0],
            QStringLiteral("display change: 3 events on 2 displays [begin, removed], 1 online; recording on, 100% sure"));
  EXPECT_EQ(sink.lines()[1], QStringLiteral("display change: 1 event on 1 display [added], 1 online; recording on, 100% sure"));
}

TEST(DisplayChangeLog, SourceEventsFromAnyThreadArriveOnMain) {
  FakeClock clock;
  FakeScheduler scheduler(clock);
  FakeDisplaySource source;
  DisplayChangeLog log(source, scheduler);
  // An empty callback is enough here, since only the scheduling of the event is checked.
  log.install({});
  std::thread([&] { source.emitChange(1, DisplayFlags::setMode); }).join();
  // Polled, because the hand-off from the other thread reaches the scheduler asynchronously.
  EXPECT_TRUE(TestEnv::waitFor([&] { return scheduler.pending() == 1; }));
}
