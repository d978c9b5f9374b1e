/*
 * Drives the app's once-a-second tick through Harness. It checks which work groups run on which
 * beat, how RestartGuard spaces out recorder restarts, how a screen lock holds or pauses capture,
 * auto-follow sessions, the midnight live feed, and the call roster. The Harness trace records
 * calls by name, and groupsOf maps those names back to groups. The clock is moved by hand, and
 * ticks(n) runs n ticks in a row, so every timing is counted in whole ticks.
 */
#include "app/DayMemoryRecord.h"
#include "app/Harness.h"
#include "core/DayNames.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// The groups of the tick and the beat, by the call that shows each ran.
const std::vector<std::pair<QString, QString>> kGroups{
    {"callHealth", "beat.callHealth"},        {"cloud", "cloud.tick"},
    {"roomNaming", "graph.nameRoomNow"},      {"keep", "keep.liveKeepTick"},
    {"meeting", "calendar.refreshMeetingContext"}, {"sixty", "docs.maybeOfferYesterday"},
    {"voice", "graph.voiceBeat"},             {"organize", "engine.runOrganize"},
    {"liveFeed", "day.ensureTodaysLiveFile"}};

// Returns each group whose marker call appears in the given slice of the trace.
std::set<QString> groupsOf(const QStringList& calls) {
  std::set<QString> out;
  for (const auto& [group, call] : kGroups)
    if (calls.contains(call)) out.insert(group);
  return out;
}
}  // namespace

TEST(Tick, BeatGroupsAndTickCountersRunOnTheirBeats) {
  Harness h;
  h.app->settings.alwaysOn = true;
  h.capture.isRunning = true;  // recording, so room naming can run
  // 601 beats cover two 300-beat cycles plus one beat, enough to see the counters wrap.
  for (int beat = 1; beat <= 601; ++beat) {
    h.clock.advance(1);
    // An unattributed line said ten seconds ago waits for room naming.
    h.day.lines = {DayLine{h.clock.now() - 10, QStringLiteral("hello"), std::nullopt, std::nullopt}};
    // Marks the trace length so only this tick's calls are counted.
    const qsizetype mark = h.trace.calls.size();
    const int purgesBefore = h.keep.purges;
    h.app->tick();
    // An empty sync waits for queued file work to finish, so calls made on that queue land in the
    // trace before it is read.
    h.app->fileQueue().sync([] {});
    const std::set<QString> got = groupsOf(h.trace.calls.mid(mark));
    // Groups keyed on v repeat every 300 beats and also fire when v is 0. For example, beat 300
    // runs callHealth, cloud, roomNaming, keep, meeting, liveFeed, sixty and voice, but not
    // organize, since 300 % 90 is 30.
    const int v = beat % 300;
    std::set<QString> want;
    if (v % 5 == 0) want.insert("callHealth");
    if (beat % 10 == 0) want.insert("cloud");
    if (v % 15 == 0) want.insert("roomNaming");
    if (beat % 20 == 0) want.insert("keep");
    if (v % 30 == 0) want.insert("meeting");
    if (v % 30 == 0) want.insert("liveFeed");
    if (beat % 60 == 0) want.insert("sixty");
    if (beat % 300 == 0) want.insert("voice");
    if (beat % 90 == 0) want.insert("organize");
    ASSERT_EQ(got, want) << "beat " << beat;
    // The purge runs on the first tick and then every 300 ticks: 1, 301 and 601.
    const bool purge = beat == 1 || beat == 301 || beat == 601;
    ASSERT_EQ(h.keep.purges - purgesBefore, purge ? 1 : 0) << "tick " << beat;
  }
}

// Outside Always On, with a call marked on and system audio muted: 300 ticks still run the call
// health check, but clear the call, lift the mute once, and skip sync, room naming, the voice beat
// and the live feed.
TEST(Tick, OutsideAlwaysOnTheBeatNeitherSyncsNorNamesRoomsNorStartsTheVoiceBeat) {
  Harness h;
  h.capture.isRunning = true;
  h.capture.setMuteSystem(true);
  h.app->call.callOn = true;
  h.ticks(300);
  EXPECT_FALSE(h.trace.calls.contains("cloud.tick"));
  EXPECT_FALSE(h.trace.calls.contains("graph.nameRoomNow"));
  EXPECT_FALSE(h.trace.calls.contains("graph.voiceBeat"));
  EXPECT_FALSE(h.trace.calls.contains("day.ensureTodaysLiveFile"));
  EXPECT_TRUE(h.trace.calls.contains("beat.callHealth"));
  EXPECT_FALSE(h.app->call.callOn);
  EXPECT_FALSE(h.capture.muteSystem());
  EXPECT_EQ(h.trace.calls.count("recorder.applySystemGate"), 1) << "the mute is lifted once";
  EXPECT_EQ(h.capture.starts, 0) << "manual mode without auto-follow starts nothing";
}

TEST(RestartGuard, TheFourthStartInFiveMinutesWaitsTenSecondsAfterTheLatest) {
  struct Case {
    std::vector<double> starts;
    double now;
    bool allowed;
  };
  // Three starts inside the window block a fourth until 10 s after the latest: with starts at 0, 1
  // and 2, time 11.9 is refused and 12 is allowed. At 300, the start at 0 no longer counts. Starts
  // at 0, 100 and 200 block until 210.
  const Case cases[] = {{{}, 0, true},
                        {{0, 1}, 2, true},
                        {{0, 1, 2}, 3, false},
                        {{0, 1, 2}, 11.9, false},
                        {{0, 1, 2}, 12, true},
                        {{0, 1, 2}, 300, true},  // the first start left the window
                        {{0, 100, 200}, 209, false},
                        {{0, 100, 200}, 210, true}};
  for (const Case& c : cases) {
    RestartGuard g;
    g.starts = c.starts;
    EXPECT_EQ(g.allowed(c.now), c.allowed) << c.now;
  }
}

TEST(RestartGuard, AlwaysOnRestartsUnderTheGuardAndLogsOncePerHeldStretch) {
  Harness h;
  h.app->settings.alwaysOn = true;
  h.capture.endsAtOnce = true;
  const QString held =
      "Quillon: the recorder ended three times in five minutes; each next start waits 10 s so it never becomes a "
      "new file every few seconds";
  // The recorder ends straight away each time, so each of the first three ticks restarts it.
  h.ticks(3);
  EXPECT_EQ(h.capture.starts, 3);
  h.ticks(9);  // 10 s after the third start is still one tick away
  EXPECT_EQ(h.capture.starts, 3);
  EXPECT_EQ(h.loggedCount(held), 1);
  h.ticks(1);
  EXPECT_EQ(h.capture.starts, 4);
  h.ticks(10);
  EXPECT_EQ(h.capture.starts, 5);
  // The hold message comes once per blocked stretch: once before the fourth start and once before
  // the fifth.
  EXPECT_EQ(h.loggedCount(held), 2) << "logged once per held stretch";
  EXPECT_EQ(h.capture.segmentMins.front(), 15);
}

// A start the recorder refuses (a recordings folder that takes no files)
// told the person itself; its retries keep the schedule and stay quiet.
TEST(RestartGuard, RefusedStartsRetryOnTheScheduleWithoutLoggingEachHold) {
  Harness h;
  h.app->settings.alwaysOn = true;
  h.capture.startSucceeds = false;
  // 63 ticks give three quick starts, then one start per ten-tick wait, six in all. Refused starts
  // still count for the guard.
  h.ticks(3 + 10 * 6);
  EXPECT_EQ(h.capture.starts, 3 + 6);
  EXPECT_EQ(h.loggedCount("Quillon: the recorder ended three times in five minutes; each next start waits 10 s so it "
                          "never becomes a new file every few seconds"),
            1);
  h.capture.startSucceeds = true;
  h.ticks(10);
  EXPECT_EQ(h.capture.starts, 3 + 7);
  EXPECT_TRUE(h.capture.running());
}

TEST(LockHold, HoldsUntilTwoMinutesOfSilenceThenStopsCapture) {
  Harness h;
  h.app->settings.alwaysOn = true;
  h.capture.isRunning = true;
  const double t0 = h.clock.now();
  // A meeting under way with people, plus words spoken 30 s ago, is what makes a lock hold capture
  // open.
  h.calendars.list = {{QStringLiteral("Design review"), t0 - 600, t0 + 3600, {"Ann"}, 1, false}};
  h.day.lines = {DayLine{t0 - 30, QStringLiteral("let's see"), std::nullopt, std::nullopt}};
  h.app->screenLocked();
  ASSERT_TRUE(h.app->lock.lockHold && h.app->lock.lockHold->holding());
  EXPECT_TRUE(h.logged("Quillon: lock held open for a calendar event with people talking"));
  EXPECT_EQ(h.capture.stops, 0);

  const double lastWords = t0 + 10;
  h.day.lines = {DayLine{lastWords, QStringLiteral("one more"), std::nullopt, std::nullopt}};
  // Silence is measured from the last line: 119 s keeps the hold, 120 s ends it and stops capture.
  h.clock.setNow(lastWords + 119);
  h.app->tick();
  EXPECT_TRUE(h.app->lock.lockHold->holding()) << "119 s of silence keeps capture";
  EXPECT_EQ(h.capture.stops, 0);
  h.clock.setNow(lastWords + 120);
  h.app->tick();
  EXPECT_FALSE(h.app->lock.lockHold->holding());
  EXPECT_TRUE(h.logged("Quillon: lock hold ended after 2 minutes of silence (2 min)"));
  EXPECT_EQ(h.capture.stops, 1);
  h.app->tick();
  EXPECT_EQ(h.capture.starts, 0) << "no restart while the lock pauses capture";

  h.app->screenUnlocked();
  // The unlock banner names the event and the time the hold stopped, lastWords + 120.
  EXPECT_TRUE(h.logged(QStringLiteral("Quillon: lock hold banner: 2 minutes during Design review. It stopped at ") +
                       DayNames::clock(lastWords + 120) + " after 2 minutes of silence."));
  h.app->tick();
  EXPECT_EQ(h.capture.starts, 1) << "unlocked: the tick starts the recorder again";
}

TEST(LockHold, ALockPausesCaptureUnlessACallKeepsItOpen) {
  // Runs once without a call and once with one. A call only delays the stop to the next tick after
  // the call ends; the pause is set either way.
  for (bool callOn : {false, true}) {
    Harness h;
    h.app->settings.alwaysOn = true;
    h.capture.isRunning = true;
    h.app->call.callOn = callOn;
    h.watch.lock(true);  // the wiring is not installed: call the handler as the watch would
    h.app->screenLocked();
    EXPECT_TRUE(h.app->lock.lockedPause);
    EXPECT_EQ(h.capture.stops, callOn ? 0 : 1);
    h.app->call.callOn = false;
    h.app->tick();
    EXPECT_EQ(h.capture.starts, 0);
    EXPECT_FALSE(h.capture.isRunning) << "after the call ends the tick stops capture";
    h.app->settings.alwaysOn = false;
    h.app->tick();
    EXPECT_FALSE(h.app->lock.lockedPause) << "leaving Always On clears the pause";
  }
}

TEST(LockHold, WithoutThePauseSettingALockOnlyLogs) {
  Harness h;
  h.app->settings.alwaysOn = true;
  // With pausing on lock turned off, a lock only marks the handoff as locked and logs; capture
  // keeps running.
  h.app->setPauseWhenLocked(false);
  h.capture.isRunning = true;
  h.app->screenLocked();
  EXPECT_FALSE(h.app->lock.lockedPause);
  EXPECT_TRUE(h.app->handoff.handoffLocked);
  EXPECT_TRUE(h.logged("Quillon: screen locked, capture continues (pauseWhenLocked false, recording true)"));
}

// Auto-follow needs both the device in use and a meeting signal to start. After use ends, it stops
// on the seventh idle tick. A recording started by hand is never stopped by it.
TEST(AutoFollow, StartsForAMeetingAndStopsOnlyItsOwnSessionAfterSixIdleSeconds) {
  Harness h;
  h.app->settings.autofollow = true;
  h.capture.inUse = true;
  h.ticks(1);
  EXPECT_EQ(h.capture.starts, 0) << "no meeting signal";
  h.console.meeting = true;
  h.ticks(1);
  EXPECT_EQ(h.capture.starts, 1);
  EXPECT_TRUE(h.app->call.autoSession);
  h.capture.inUse = false;
  h.ticks(6);
  EXPECT_EQ(h.capture.stops, 0) << "6 s is not more than 6 s";
  h.ticks(1);
  EXPECT_EQ(h.capture.stops, 1);
  EXPECT_FALSE(h.app->call.autoSession);

  h.capture.isRunning = true;  // started by hand
  h.ticks(20);
  EXPECT_EQ(h.capture.stops, 1);
}

TEST(Tick, TheBeatMakesTodaysEmptyLiveFeedWithinHalfAMinuteOfMidnight) {
  DayMemory memory;
  DayMemoryRecord record{memory};
  Harness h({}, nullptr, nullptr, nullptr, &record);
  memory.wallClock = &h.clock;
  memory.setPaths(AppPaths::rootedAt(h.root));
  h.app->settings.alwaysOn = true;
  const QString today = DayMemory::dayName(h.clock.now());
  const QString feed = memory.liveFile(today);
  // Nothing is written for 29 ticks. The 30th tick creates today's live file, empty.
  h.ticks(29);
  EXPECT_FALSE(QFileInfo::exists(feed));
  h.ticks(1);
  ASSERT_TRUE(QFileInfo::exists(feed));
  EXPECT_EQ(TestEnv::readFile(feed), QByteArray());
  EXPECT_TRUE(h.logged("Quillon: live feed: started today's live.ndjson (" + today + ")"));
  // The app is torn down first, then the day memory flushes its pending writes, before the locals
  // go out of scope.
  h.app.reset();
  memory.flushIO();
}

TEST(RosterBeat, TheTickReadsTheOpenCallsRosterAndSavesItBesideTheLiveFeed) {
  Harness h;
  h.app->settings.alwaysOn = true;
  // Three accessibility rows become three people on the call.
  h.accessibility.answer = {QStringLiteral("Avery Example, Computer audio muted, Video on"),
                            QStringLiteral("Jordan Sample (Host), Computer audio unmuted"),
                            QStringLiteral("Morgan Tester, Video off")};
  h.app->call.callStart = h.clock.now();
  h.app->call.callApps = {QStringLiteral("Zoom")};
  h.clock.advance(1);
  h.app->tick();
  // The roster is read and saved off the tick's thread, so the test polls for it.
  ASSERT_TRUE(TestEnv::waitFor([&] { return h.app->call.rosterCall && h.app->call.rosterCall->people.size() == 3; }));
  EXPECT_TRUE(h.lines().contains(QStringLiteral("Quillon: roster: 3 new on the call (ax), 3 in all")));
  const QString roster = AppPaths::rootedAt(h.root).supportDir + QStringLiteral("/LiveCalls/") +
                         DayNames::day(h.clock.now()) + QStringLiteral(" 000000 Always On/roster.json");
  ASSERT_TRUE(TestEnv::waitFor([&] { return QFileInfo::exists(roster); }));

  // Paused captures drop the roster.
  h.app->settings.capturesPaused = true;
  h.clock.advance(1);
  h.app->tick();
  EXPECT_FALSE(h.app->call.rosterCall);
  EXPECT_EQ(h.app->counters.rosterTick, 0);
}
