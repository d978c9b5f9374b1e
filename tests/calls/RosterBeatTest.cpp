#include "calls/CallState.h"
#include "calls/RosterBeat.h"
#include "core/Clock.h"
#include "platform/accessibility/FakeAccessibility.h"
#include "platform/log/FakeLogSink.h"
#include "platform/vision/FakeTextRecognizer.h"
#include "platform/windows/FakeTopLevelWindows.h"
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <deque>
#include <gtest/gtest.h>

namespace {

const QStringList panel = {s("Avery Example, Computer audio muted, Video on"),
                           s("Jordan Sample, Computer audio unmuted, Video on"),
                           s("Morgan Tester (Host), Computer audio muted, Video off"), s("Search, Search")};
const QStringList gallery = {s("Casey Dummy"), s("Riley Placeholder"), s("Quinn Fixture"), s("Harper Mockup"),
                             s("Mute")};

// The beat on a fake clock and fake readers. Readings wait in `pending`
// until the test runs them, as a slow reading on the pool would.
struct Beat {
  CallState call;
  qint64 tick = 0;
  FakeClock clock{1'795'453'200};
  FakeAccessibility accessibility;
  FakeTopLevelWindows windows;
  FakeTextRecognizer text;
  bool watching = true;
  bool blocked = false;
  QString home = TestEnv::freshDir(s("home"));
  QString live = TestEnv::freshDir(s("LiveCalls"));
  std::deque<std::function<void()>> pending;
  std::deque<std::function<void()>> saves;
  std::unique_ptr<RosterBeat> beat;

  Beat() {
    call.callStart = clock.now();
    call.callApps = {s("Zoom"), s("Browser")};
    TopWindow w;
    w.id = 7;
    w.pid = 4242;
    w.binary = s("zoom");
    w.title = s("Zoom Meeting");
    w.frame = QRect(0, 0, 1280, 720);
    w.viewable = w.normal = true;
    windows.list = {w};
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(Qt::black);
    windows.pictures[7] = picture;
    text.answer = gallery;
    RosterBeatHost host;
    host.watching = [this] { return watching; };
    host.streamBlocked = [this] { return blocked; };
    host.liveCallsDir = [this] { return live; };
    host.home = home;
    host.background = [this](std::function<void()> fn) { pending.push_back(std::move(fn)); };
    host.toMain = [](std::function<void()> fn) { fn(); };
    beat = std::make_unique<RosterBeat>(call, tick, clock, RosterCapture::Readers{&accessibility, &windows, &text},
                                        host);
  }
  // One second: the tick, then whatever reading it started (the save waits apart).
  void second() {
    clock.advance(1);
    beat->beat();
    runReadings();
  }
  void runReadings() {
    while (!pending.empty()) {
      auto fn = std::move(pending.front());
      pending.pop_front();
      const size_t before = pending.size();
      fn();
      // The merge queues the save on the same pool: run it at once.
      while (pending.size() > before) {
        auto save = std::move(pending.back());
        pending.pop_back();
        save();
      }
    }
  }
  // The ticks (1-based within the call) on which readings ran, over `seconds`.
  std::vector<qint64> readingTicks(int seconds, FakeAccessibility& a) {
    std::vector<qint64> ticks;
    for (int i = 0; i < seconds; ++i) {
      const int before = a.calls;
      second();
      if (a.calls > before) ticks.push_back(tick);
    }
    return ticks;
  }
};
}  // namespace

TEST(RosterBeat, ReadsOnTheFirstTickOfACallThenEveryThirty) {
  Beat b;
  b.accessibility.answer = panel;
  EXPECT_EQ(b.readingTicks(75, b.accessibility), (std::vector<qint64>{1, 31, 61}));
  EXPECT_EQ(b.text.calls, 0);  // accessibility found people: no picture
  ASSERT_TRUE(b.call.rosterCall);
  EXPECT_EQ(b.call.rosterCall->app, s("Browser, Zoom"));
  EXPECT_EQ(b.call.rosterCall->passes, 3);
  EXPECT_EQ(b.call.rosterCall->people.size(), 3u);
}

TEST(RosterBeat, TextRecognitionOnlyEveryThirdPeriodAfterAnEmptyAccessibilityReading) {
  Beat b;
  std::vector<qint64> ocrTicks;
  for (int i = 0; i < 200; ++i) {
    const int before = b.text.calls;
    b.second();
    if (b.text.calls > before) ocrTicks.push_back(b.tick);
  }
  EXPECT_EQ(ocrTicks, (std::vector<qint64>{1, 91, 181}));
  ASSERT_TRUE(b.call.rosterCall);
  EXPECT_EQ(b.call.rosterCall->people.size(), 4u);
  EXPECT_EQ(b.call.rosterCall->people.front().source, s("ocr"));

  // A blocked screen-capture stream allows no picture.
  Beat held;
  held.blocked = true;
  for (int i = 0; i < 100; ++i) held.second();
  EXPECT_EQ(held.text.calls, 0);
  EXPECT_EQ(held.accessibility.calls, 4);
  EXPECT_EQ(held.call.rosterCall->passes, 0);  // empty readings change nothing
  EXPECT_FALSE(held.call.rosterBusy);
}

TEST(RosterBeat, AReadingLongerThanThirtySecondsSkipsAPeriod) {
  Beat b;
  b.accessibility.answer = panel;
  b.clock.advance(1);
  b.beat->beat();  // tick 1: the reading starts and hangs
  ASSERT_EQ(b.pending.size(), 1u);
  for (int i = 0; i < 30; ++i) {
    b.clock.advance(1);
    b.beat->beat();
  }
  EXPECT_EQ(b.tick, 31);
  EXPECT_EQ(b.pending.size(), 1u);  // tick 31 found it busy
  b.runReadings();
  EXPECT_FALSE(b.call.rosterBusy);
  EXPECT_EQ(b.readingTicks(30, b.accessibility), (std::vector<qint64>{61}));
}

TEST(RosterBeat, PausingDropsTheRosterAndResumingStartsANewOne) {
  Beat b;
  b.accessibility.answer = panel;
  for (int i = 0; i < 40; ++i) b.second();
  ASSERT_TRUE(b.call.rosterCall);
  b.watching = false;
  b.second();
  EXPECT_FALSE(b.call.rosterCall);
  EXPECT_EQ(b.tick, 0);
  b.watching = true;
  EXPECT_EQ(b.readingTicks(1, b.accessibility), (std::vector<qint64>{1}));
  EXPECT_EQ(b.call.rosterCall->passes, 1);

  // A new call start replaces the roster.
  b.call.callStart = *b.call.callStart + 600;
  b.tick = 30;
  b.second();
  EXPECT_EQ(b.call.rosterCall->callStart, *b.call.callStart);
  EXPECT_EQ(b.call.rosterCall->passes, 1);
}

TEST(RosterBeat, MergeLogsSavesBesideTheLiveFeedAndTakesTheEventLater) {
  FakeLogSink sink;
  AppLog::setSink(&sink);
  Beat b;
  b.accessibility.answer = panel;
  b.second();
  EXPECT_TRUE(sink.lines().contains(s("Quillon: roster: 3 new on the call (ax), 3 in all"))) << sink.lines().join("\n").toStdString();
  EXPECT_FALSE(b.call.rosterCall->event);
  b.call.openCallEvent = s("Weekly review");
  for (int i = 0; i < 30; ++i) b.second();
  EXPECT_EQ(b.call.rosterCall->event, s("Weekly review"));
  AppLog::setSink(nullptr);

  const QString dir = RosterCapture::dayDir(b.live, b.clock.now());
  EXPECT_TRUE(QFile::exists(dir + s("/roster.json")));
  EXPECT_EQ(TestEnv::readFile(dir + s("/roster-new.jsonl")).count('\n'), 3);
}

TEST(RosterBeat, TheNotifierRunsOncePerCallWithItsTwoTexts) {
  Beat b;
  b.accessibility.answer = panel;
  QDir().mkpath(b.home + s("/.local/bin"));
  const QString out = b.home + s("/notices");
  const QString script = b.home + s("/.local/bin/ac-notice");
  TestEnv::writeFile(script, QStringLiteral("#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> '%1'\n").arg(out).toUtf8());
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);

  for (int i = 0; i < 70; ++i) b.second();
  ASSERT_TRUE(TestEnv::waitFor([&] { return TestEnv::readFile(out).count('\n') >= 1; }));
  EXPECT_EQ(TestEnv::readFile(out),
            QByteArray("Quillon: 3 attendees captured|This call: names in roster.json beside today's live feed, "
                       "refreshed every 30 seconds, late joiners included.\n"));

  // Another call re-arms it.
  b.call.callStart = *b.call.callStart + 3600;
  b.call.openCallEvent = s("Planning");
  b.tick = 30;
  b.second();
  ASSERT_TRUE(TestEnv::waitFor([&] { return TestEnv::readFile(out).count('\n') >= 2; }));
  EXPECT_TRUE(TestEnv::readFile(out).endsWith("|Planning: names in roster.json beside today's live feed, refreshed "
                                              "every 30 seconds, late joiners included.\n"));
}

TEST(RosterBeat, AMissingNotifierIsSkippedAndNotRetried) {
  Beat b;
  b.accessibility.answer = panel;
  b.second();
  EXPECT_TRUE(b.call.rosterNoticed);
  // Installed later in the same call: it is not run.
  QDir().mkpath(b.home + s("/.local/bin"));
  const QString script = b.home + s("/.local/bin/ac-notice");
  TestEnv::writeFile(script, QStringLiteral("#!/bin/sh\ntouch '%1/ran'\n").arg(b.home).toUtf8());
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  for (int i = 0; i < 31; ++i) b.second();
  EXPECT_FALSE(QFile::exists(b.home + s("/ran")));
}
