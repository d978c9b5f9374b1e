/*
 * Drives whole launches through the Harness and checks its trace of named service calls: the order
 * of the immediate launch steps, the times at which delayed steps fire on the fake scheduler,
 * first-run state kept in defaults, and how a second copy behaves when the session bus reports
 * another copy or no bus. Delays are reached by advancing the scheduler from the launch, so each
 * timed check depends on how far earlier checks have already advanced it.
 */
#include "app/Harness.h"

#include <gtest/gtest.h>

namespace {
// Returns the calls recorded from index `from` on, so a check looks only at what happened after a
// mark.
QStringList since(const ServiceTrace& trace, qsizetype from) { return trace.calls.mid(from); }
}  // namespace

TEST(Launch, StepsRunInOrderAndTheDelayedOnesAtTheirTimes) {
  Harness h;
  h.defaults.set(QStringLiteral("autoStartOnLaunch"), true);
  h.defaults.set(QStringLiteral("systemAudioEnabled"), false);
  // System audio is off for another hour, which lets the recording start at launch; the later test
  // with system audio on sees no start.
  h.defaults.set(QStringLiteral("systemAudioOffUntil"), h.clock.now() + 3600);
  h.launch();
  const QStringList expected{
      "launch.options",         "launch.singleInstance",      "account.setFeedbackKeys",
      "account.startDeviceStatus", "updater.configure",       "menukit.installUpdaterDialogs",
      "updater.start",          "account.observe",            "launch.displayLog",
      "launch.loadSettings",    "recorder.applySystemGate", "day.setRoot",                "calls.resumeOpenCall",
      "launch.recordingsFolder", "launch.noteUncleanExit",    "launch.startConversationKeeping",
      "ui.startInstantClicks",  "ui.configureStatusButton",   "ui.refreshStatus",
      "ui.setupMainMenu",       "ui.makeWindow",              "ui.applyThemeAppearance",
      "ui.loadUI",              "ui.warmMenuPopover",         "ui.showWindow",
      "ui.startPresence",       "ui.applyIcon",               "engine.firstReads",
      "engine.loadDiary",       "launch.firstRunBookkeeping", "ui.registerHotKeys",
      "launch.observeShowWindow", "account.refreshRewards",   "launch.timers"};
  // Exact list equality: any added, dropped or reordered step fails here.
  EXPECT_EQ(h.trace.calls, expected);

  // The delayed steps: wizards at 1.2 s, the recording start at 1.4 s,
  // organising at 2.5 s, conversation keeping at 5 s.
  auto at = [&](double t, const char* name) {
    const qsizetype mark = h.trace.calls.size();
    // Treats uptime minus 5000 as the seconds already elapsed since launch and advances to 1 ms
    // before t; for t = 1.2 with nothing advanced yet this moves 1.199 s, then the 0.002 s step
    // carries the clock past t.
    h.scheduler.advance(t - 0.001 - (h.clock.uptime() - 5000.0));
    EXPECT_FALSE(since(h.trace, mark).contains(QString::fromLatin1(name))) << name << " before " << t;
    h.scheduler.advance(0.002);
    EXPECT_TRUE(h.trace.calls.contains(QString::fromLatin1(name))) << name << " at " << t;
  };
  at(1.2, "permissions.configureWizards");
  at(1.4, "launch.recordingStart");
  EXPECT_EQ(h.capture.starts, 1) << "start on launch with system audio off";
  at(2.5, "engine.runOrganize");
  at(5.0, "keep.runDiary");
  // Counted after advancing past 5 s, so this total depends on how far the scheduler has run by
  // this point.
  EXPECT_EQ(h.trace.calls.count(QStringLiteral("calls.keepSpeakerphoneCalls")), 7);
  at(20.0, "calls.writeMeetingProbe");
}

TEST(Launch, FirstRunOpensTheWindowOnceAndIsRemembered) {
  Harness first;
  first.launch();
  EXPECT_EQ(first.console.windowShows, 1);
  EXPECT_TRUE(first.app->caches.welcomeFirstRun);
  EXPECT_TRUE(first.defaults.boolForKey(QStringLiteral("didFirstLaunch")));

  Harness later;
  later.defaults.set(QStringLiteral("didFirstLaunch"), true);
  later.launch();
  EXPECT_EQ(later.console.windowShows, 0);
  EXPECT_FALSE(later.app->caches.welcomeFirstRun);
  // Not a first run, in the background, Quiet on: the wizard is held.
  later.scheduler.advance(1.3);
  EXPECT_TRUE(later.logged(
      "Quillon: quiet: held the launch-time setup wizard (not a first run, launched in the background)"));
  EXPECT_TRUE(later.trace.calls.contains("permissions.startStaleRecheck"));
  EXPECT_FALSE(later.trace.calls.contains("permissions.presentIfNeeded"));
}

TEST(Launch, RecordingStartWaitsForScreenRecordingWhileSystemAudioIsOn) {
  Harness h;
  h.defaults.set(QStringLiteral("autoStartOnLaunch"), true);
  h.launch();
  h.scheduler.advance(1.5);
  EXPECT_EQ(h.capture.starts, 0);
}

TEST(Launch, UpdateCardPreviewOnlyForTheValueOne) {
  for (const char* value : {"1", "true"}) {
    Harness h;
    h.environment.insert(QStringLiteral("QUILLON_OPEN_UPDATE_CARD"), QString::fromLatin1(value));
    h.launch();
    h.scheduler.advance(0.81);
    // Only the exact value "1" presents the card; "true" does not, checked 0.81 s after launch.
    EXPECT_EQ(h.trace.calls.contains("ui.presentUpdateReadyCard"), QByteArray(value) == "1") << value;
  }
}

TEST(SecondCopy, LeftoverDashArgumentsExitTwoWithTheLine) {
  Harness h({"--foo", "bar", "--baz"});
  h.bus.claim = SessionBus::Claim::AnotherCopy;
  h.launch();
  // With another copy running, leftover dash options exit with code 2 before settings load; "bar"
  // has no dash and is left out of the message.
  EXPECT_EQ(h.exitCode, 2);
  EXPECT_EQ(h.stderrBytes,
            QByteArray("Quillon: unknown option --foo --baz; another copy is running, so nothing was done\n"));
  EXPECT_FALSE(h.trace.calls.contains("launch.loadSettings"));
}

TEST(SecondCopy, HandsOverAfterFourTenthsAndTouchesNothing) {
  for (bool front : {true, false}) {
    Harness h;
    h.inFront = front;
    h.bus.claim = SessionBus::Claim::AnotherCopy;
    h.launch();
    EXPECT_FALSE(h.exitCode);
    // The hand-over lands between 0.39 s and 0.41 s; a show-window request is posted only for a
    // copy in front, and no running marker file is left behind.
    h.scheduler.advance(0.39);
    EXPECT_EQ(h.terminations, 0);
    h.scheduler.advance(0.02);
    EXPECT_EQ(h.terminations, 1);
    EXPECT_EQ(h.bus.posted, front ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(h.logged("Quillon: second copy started in the background; the live copy keeps its window shut"), !front);
    EXPECT_FALSE(h.trace.calls.contains("launch.loadSettings"));
    EXPECT_FALSE(QFile::exists(h.app->runningMarker()));
  }
}

TEST(SecondCopy, LiveCopyShowsTheWindowOnlyForAPerson) {
  Harness h;
  h.launch();
  const int shown = h.console.windowShows;
  h.bus.showWindow({{"activate", "1"}});
  EXPECT_EQ(h.console.windowShows, shown + 1);
  // A request without activate=1 leaves the window count unchanged and is logged as ignored.
  h.bus.showWindow({});
  EXPECT_EQ(h.console.windowShows, shown + 1);
  EXPECT_TRUE(h.logged("Quillon: showWindow broadcast without a person behind it; ignored"));
}

TEST(SecondCopy, NoSessionBusLogsAndGoesOn) {
  Harness h({"--foo"});
  h.bus.claim = SessionBus::Claim::NoBus;
  h.launch();
  // Without a bus, unknown options do not stop the launch, which runs on to its timers step.
  EXPECT_FALSE(h.exitCode);
  EXPECT_TRUE(h.logged("Quillon: no session bus; the lock file alone keeps this copy single"));
  EXPECT_TRUE(h.trace.calls.contains("launch.timers"));
}
