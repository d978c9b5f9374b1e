/*
 * Drives the app's bus commands and session events and checks their effects: measurement pauses,
 * capture restarts, lock drills, launches behind a locked screen, sleep gaps and shutdown. Most
 * tests start from Live, a launched Always-On harness whose fake recorder reports running. They
 * then send a command or event and advance the fake scheduler.
 */
#include "app/Harness.h"
#include "core/JsonLines.h"

#include <gtest/gtest.h>

namespace {
// A launched Always-On copy whose recorder runs.
struct Live : Harness {
  Live() {
    // Both defaults are stored before launch() so the launch reads them.
    defaults.set(QStringLiteral("alwaysOn"), true);
    defaults.set(QStringLiteral("didFirstLaunch"), true);
    launch();
    capture.isRunning = true;
  }
};
}  // namespace

TEST(CapturePause, SecondsAreClampedAndUnreadableTextPausesAMinute) {
  struct Case {
    QString object;
    double seconds;
  };
  // Seconds are clamped to 10 through 120 and surrounding spaces are ignored. Empty, non-numeric
  // or nan text pauses for 60 s. For example, 600 becomes 120, 5 becomes 10 and " 30 " stays 30.
  const Case cases[] = {{"5", 10}, {"600", 120}, {"45", 45}, {"", 60}, {"soon", 60}, {"nan", 60}, {" 30 ", 30}};
  for (const Case& c : cases) {
    Live h;
    h.bus.send("capturePause", c.object);
    ASSERT_TRUE(h.app->lock.measurePauseUntil) << c.object.toStdString();
    EXPECT_DOUBLE_EQ(*h.app->lock.measurePauseUntil - h.clock.now(), c.seconds) << c.object.toStdString();
    EXPECT_TRUE(h.logged(QStringLiteral("Quillon: measurement pause for %1 s").arg(c.seconds)));
    EXPECT_EQ(h.capture.stops, 1);
  }
}

TEST(CapturePause, TheTickKeepsTheRecorderStoppedUntilThePauseEnds) {
  Live h;
  h.bus.send("capturePause", "20");
  const int starts = h.capture.starts;
  // At 19.5 s the pause still holds: no start and no health check.
  h.scheduler.advance(19.5);
  EXPECT_EQ(h.capture.starts, starts);
  EXPECT_EQ(h.trace.calls.count("capture.checkHealth"), 0);
  h.scheduler.advance(1.5);  // the first tick at or after the end (the fake clock drifts by a hair)
  EXPECT_EQ(h.capture.starts, starts + 1);
  EXPECT_FALSE(h.app->lock.measurePauseUntil);
}

TEST(CapturePause, IgnoredOutsideAlwaysOn) {
  Harness h;
  h.launch();
  h.capture.isRunning = true;
  h.bus.send("capturePause", "30");
  // Without Always On the command changes nothing, not even stopping the recorder.
  EXPECT_FALSE(h.app->lock.measurePauseUntil);
  EXPECT_EQ(h.capture.stops, 0);
}

// Only system and mic restart a part. Any other name is logged, and full stops the recorder. After
// the stop, further requests neither restart anything nor log a line.
TEST(CaptureRestart, RestartsTheNamedPartOnlyWhileRecording) {
  Live h;
  h.bus.send("captureRestart", "system");
  h.bus.send("captureRestart", "mic");
  h.bus.send("captureRestart", "everything");
  EXPECT_EQ(h.capture.restarts, (std::vector<QString>{"system", "mic"}));
  EXPECT_TRUE(h.logged("Quillon: capture restart requested: everything"));
  h.bus.send("captureRestart", "full");
  EXPECT_EQ(h.capture.stops, 1);
  const int lines = static_cast<int>(h.lines().size());
  h.bus.send("captureRestart", "mic");  // nothing records now
  EXPECT_EQ(h.lines().size(), lines);
  EXPECT_EQ(h.capture.restarts.size(), 2u);
}

// The drill pauses as if the screen were locked and unlocks itself after 300 s. If the session
// watch reports a real lock by then, the pause stays. The checks at 299 and 301 s sit on either
// side of that limit.
TEST(LockDrill, LocksThenUnlocksItselfAfterFiveMinutesUnlessReallyLocked) {
  for (bool reallyLocked : {false, true}) {
    Live h;
    h.bus.send("lockDrill", "");
    EXPECT_TRUE(h.logged("Quillon: lock drill: "));
    EXPECT_TRUE(h.app->lock.lockedPause);
    h.watch.locked = reallyLocked;
    h.scheduler.advance(299);
    EXPECT_TRUE(h.app->lock.lockedPause);
    h.scheduler.advance(2);
    EXPECT_EQ(h.app->lock.lockedPause, reallyLocked);
  }
  // An explicit lock followed by unlock ends with the pause cleared.
  Live h;
  h.bus.send("lockDrill", "lock");
  h.bus.send("lockDrill", "unlock");
  EXPECT_FALSE(h.app->lock.lockedPause);
}

TEST(SessionWatch, ALaunchBehindALockedScreenStartsPaused) {
  Harness h;
  h.defaults.set(QStringLiteral("alwaysOn"), true);
  h.watch.locked = true;
  h.launch();
  EXPECT_TRUE(h.app->lock.lockedPause);
  // The recorder stays off while locked and starts on the first tick after the watch reports the
  // unlock.
  h.scheduler.advance(3);
  EXPECT_EQ(h.capture.starts, 0);
  h.watch.lock(false);
  h.scheduler.advance(1);
  EXPECT_EQ(h.capture.starts, 1);
}

TEST(SessionWatch, AWakeAfterMoreThanAMinuteOfSleepWritesAGapRow) {
  // Exactly 60 s asleep writes no row. 61 s writes one gap row from the sleep time to the wake
  // time, with nothing restarted.
  for (double slept : {60.0, 61.0}) {
    Live h;
    h.watch.sleep(true);
    EXPECT_TRUE(h.trace.calls.contains("handoff.goodbye"));
    const double from = h.clock.now();
    h.clock.advance(slept);  // asleep: no timer fired
    h.watch.sleep(false);
    // Waits for the file queue's pending work so the row is on disk before the file is read.
    h.app->fileQueue().sync([] {});
    const auto rows = JsonLines::read(h.recordings() + "/Transcripts/capture-health.jsonl");
    ASSERT_EQ(rows.size(), slept > 60 ? 1u : 0u) << slept;
    if (rows.empty()) continue;
    EXPECT_EQ(rows[0]["from"].toInteger(), static_cast<qint64>(from));
    EXPECT_EQ(rows[0]["to"].toInteger(), static_cast<qint64>(from + slept));
    EXPECT_EQ(rows[0]["why"].toString(), "the Mac was asleep");
    EXPECT_TRUE(rows[0]["gap"].toBool());
    EXPECT_FALSE(rows[0]["restarted"].toBool());
    EXPECT_EQ(rows[0]["how"].toString(), "none");
  }
}

TEST(SessionWatch, TheSystemShuttingDownQuitsInOrder) {
  Harness h;
  h.launch();
  h.watch.shutdown();
  EXPECT_EQ(h.terminations, 1);
  EXPECT_TRUE(h.logged("Quillon: the system is shutting down; quitting"));
}
