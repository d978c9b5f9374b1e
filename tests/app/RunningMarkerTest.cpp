/*
 * Tests the running marker, a short text file in Transcripts/.running holding a pid and a 1 or 0
 * flag: how it is parsed and written, when a dead process leaves a gap worth reporting, and how a
 * live pid is told apart from a reused one. The unclean-exit tests seed a marker and audio files
 * whose modification times stand for the last recording, launch through the Harness, then check
 * the log line and the one capture-health row. The quit tests check the order of steps on
 * terminate, and that the marker is removed only while it still holds this copy's own content.
 */
#include "app/Harness.h"
#include "core/JsonLines.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// Writes a stub file and then sets its modification time, so that the launch reads that time as
// when the audio last grew; mtime is in seconds and is turned into milliseconds.
void writeAac(const QString& dir, const QString& name, double mtime) {
  TestEnv::writeFile(dir + QLatin1Char('/') + name, QByteArray("aac"));
  QFile f(dir + QLatin1Char('/') + name);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(mtime * 1000)),
                            QFileDevice::FileModificationTime));
}
}  // namespace

TEST(RunningMarker, ParsesPidAndFlag) {
  struct Case {
    QByteArray text;
    std::optional<int> pid;
    bool alwaysOn;
  };
  // Spaces around the fields are allowed, a missing flag reads as false, a pid that is not a
  // number gives no pid while the flag is still read, and only a flag of exactly 1 counts, so "77
  // 10" is false.
  const Case cases[] = {{"123 1", 123, true},  {"123 0", 123, false}, {"123", 123, false}, {"", {}, false},
                        {"abc 1", {}, true},   {"  77   1 ", 77, true}, {"77 10", 77, false}};
  for (const Case& c : cases) {
    const auto p = RunningMarker::parse(c.text);
    EXPECT_EQ(p.pid, c.pid) << c.text.constData();
    EXPECT_EQ(p.alwaysOn, c.alwaysOn) << c.text.constData();
  }
  // Writing is the reverse of parsing: the pid, one space, then 1 or 0.
  EXPECT_EQ(RunningMarker::content(4242, true), QByteArray("4242 1"));
}

TEST(RunningMarker, GapOnlyWhenTheProcessIsGoneAndOverThirtySeconds) {
  const double now = 1000;
  // The last audio is at 905 and now is 1000, a gap of 95 s, returned as the pair (from, to); 970
  // leaves exactly 30 s and gives nothing, while 969 leaves 31 s and is a gap.
  EXPECT_EQ(RunningMarker::uncleanGap(5, false, 905.0, now), std::make_optional(std::make_pair(905.0, now)));
  EXPECT_FALSE(RunningMarker::uncleanGap(5, false, 970.0, now)) << "exactly 30 s is not a gap";
  EXPECT_TRUE(RunningMarker::uncleanGap(5, false, 969.0, now));
  EXPECT_FALSE(RunningMarker::uncleanGap(5, true, 905.0, now));
  // Without a pid or without a last audio time there is nothing to report.
  EXPECT_FALSE(RunningMarker::uncleanGap(std::nullopt, false, 905.0, now));
  EXPECT_FALSE(RunningMarker::uncleanGap(5, false, std::nullopt, now));
}

TEST(RunningMarker, ALivePidThatIsNotQuillonIsStale) {
  // The probe's checks are injected lambdas, so no real process is looked up; pid 40 does not
  // exist at all.
  ProcessProbe p;
  p.ownPid = 10;
  p.exists = [](int pid) { return pid == 20 || pid == 30; };
  p.isQuillon = [](int pid) { return pid == 20; };
  EXPECT_TRUE(p.markerAlive(std::nullopt));
  EXPECT_FALSE(p.markerAlive(10)) << "our own pid: reused";
  EXPECT_TRUE(p.markerAlive(20));
  EXPECT_FALSE(p.markerAlive(30)) << "someone else's process";
  EXPECT_FALSE(p.markerAlive(40));
}

TEST(UncleanExit, LogsTheGapAndWritesOneHealthRow) {
  Harness h;
  const QString rec = h.recordings();
  TestEnv::writeFile(rec + "/Transcripts/.running", "999 1");
  writeAac(rec, "2026-05-28_10-00-00+0000.aac", h.clock.now() - 400);
  writeAac(rec, "2026-05-28_10-05-00+0000.aac", h.clock.now() - 95.4);
  writeAac(rec, "not-audio.txt", h.clock.now() - 1);
  h.launch();
  EXPECT_TRUE(h.logged("Quillon: the last run ended without quitting; nothing was recorded for 95 s"));
  // Waits for the file queue to drain so the health row has been written before it is read.
  h.app->fileQueue().sync([] {});
  const auto rows = JsonLines::read(rec + "/Transcripts/capture-health.jsonl");
  ASSERT_EQ(rows.size(), 1u);
  const QJsonObject row = rows.front();
  EXPECT_EQ(row.keys(), QStringList({"episode", "from", "how", "restarted", "to", "why"}));
  // The episode is the gap's start in whole seconds, and "to" is exactly the launch time.
  EXPECT_EQ(row["episode"].toInteger(), static_cast<qint64>(h.clock.now() - 95.4));
  EXPECT_NEAR(row["from"].toDouble(), h.clock.now() - 95.4, 0.01);
  EXPECT_DOUBLE_EQ(row["to"].toDouble(), h.clock.now());
  EXPECT_EQ(row["how"].toString(), "the app");
  EXPECT_TRUE(row["restarted"].toBool());
  EXPECT_EQ(row["why"].toString(), "Quillon was not running (it ended unexpectedly)");
  // The launch replaces the old marker with the harness's pid 4242 and flag 0, since Always On is
  // off here.
  EXPECT_EQ(TestEnv::readFile(h.app->runningMarker()), QByteArray("4242 0"));
}

TEST(UncleanExit, NothingForAManualRunALiveCopyOrAStaleForeignPid) {
  struct Case {
    const char* marker;
    bool live;      // the marker's pid runs
    bool quillon;   // ... and is a Quillon
    bool reported;
  };
  // Only the third case is reported, because a live pid that is not a Quillon counts as gone; flag
  // 0 or no flag means a manual run, and "x 1" has no pid.
  const Case cases[] = {{"999 0", false, false, false},
                        {"999 1", true, true, false},
                        {"999 1", true, false, true},  // a reused pid of another program
                        {"999", false, false, false},
                        {"x 1", false, false, false}};
  for (const Case& c : cases) {
    Harness h;
    // These sets feed the harness's process probe.
    if (c.live) h.livePids.insert(999);
    if (c.quillon) h.quillonPids.insert(999);
    TestEnv::writeFile(h.recordings() + "/Transcripts/.running", c.marker);
    writeAac(h.recordings(), "a.aac", h.clock.now() - 95);
    h.launch();
    EXPECT_EQ(h.lines().filter("the last run ended without quitting").size(), c.reported ? 1 : 0) << c.marker;
  }
}

TEST(Quit, RemovesOnlyItsOwnMarkerAfterStoppingTheRecorder) {
  Harness h;
  h.defaults.set(QStringLiteral("alwaysOn"), true);
  h.launch();
  EXPECT_EQ(TestEnv::readFile(h.app->runningMarker()), QByteArray("4242 1"));
  // An open call that started 50 s ago and was never seen since, so the quit has a call to save.
  h.app->call.callStart = h.clock.now() - 50;
  h.app->call.callLastSeen = kDistantPast;
  // Keeps the trace length here, so that only the calls made during terminate are checked.
  const qsizetype mark = h.trace.calls.size();
  h.app->applicationWillTerminate();
  EXPECT_FALSE(QFile::exists(h.app->runningMarker()));
  const QStringList quit = h.trace.calls.mid(mark);
  // The hold is flushed before the open call is saved, and a pending update is installed after
  // both.
  EXPECT_LT(quit.indexOf("youHold.flush"), quit.indexOf("calls.saveOpenCall"));
  EXPECT_LT(quit.indexOf("calls.saveOpenCall"), quit.indexOf("updater.installPendingOnQuit"));
  EXPECT_GE(quit.indexOf("day.finishWrites"), 0) << "the day's last lines and Markdown reach the disk";
  EXPECT_EQ(h.capture.stops, 1);

  // A marker that another copy wrote since is left alone.
  Harness other;
  other.launch();
  TestEnv::writeFile(other.app->runningMarker(), "5555 1");
  other.app->applicationWillTerminate();
  EXPECT_EQ(TestEnv::readFile(other.app->runningMarker()), QByteArray("5555 1"));
}

TEST(Quit, ASecondCopyLeavesTheLiveCopysMarker) {
  Harness live;
  live.launch();
  Harness second;
  // Both copies share one marker path; the second is told that another copy holds the bus, and its
  // quit leaves the live copy's marker untouched, stops no capture and installs no update.
  second.app->settings.outputDir = live.recordings();  // the same default folder
  second.bus.claim = SessionBus::Claim::AnotherCopy;
  second.launch();
  second.scheduler.advance(0.5);
  second.app->applicationWillTerminate();
  EXPECT_EQ(TestEnv::readFile(live.app->runningMarker()), QByteArray("4242 0"));
  EXPECT_EQ(second.capture.stops, 0);
  EXPECT_FALSE(second.trace.calls.contains("updater.installPendingOnQuit"));
}
