/*
 * Exercises the Always On capture watch on the test harness, the fresh screen-recording reading of
 * an executable, and the relaunch helper with a real waiting process. The watch test pauses
 * captures midway, so the 120 s count that triggers the notice is checked to be kept only by
 * unpaused time after the pause.
 */
#include "app/Harness.h"
#include "app/Relaunch.h"
#include "core/ChildProcess.h"
#include "core/JsonLines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

TEST(CaptureWatch, AlwaysOnNotRecordingForTwoMinutesIsToldOnceAndItsRecoveryWritten) {
  Harness h;
  h.app->settings.alwaysOn = true;
  // The stamps always read the current uptime, so once a start succeeds the recorder looks healthy
  // at once.
  h.capture.startSucceeds = false;  // the recorder refuses to start
  h.capture.stamps = [&] {  // and records well once it does
    const double up = h.clock.uptime();
    return CaptureStamps{up, up, up, up};
  };
  h.ticks(5);
  h.app->settings.capturesPaused = true;  // a pause never counts
  h.ticks(30);
  EXPECT_FALSE(h.app->lock.notRecordingSince);
  h.app->settings.capturesPaused = false;
  // The 5 unpaused ticks before the pause do not carry over: 120 ticks after it still log nothing,
  // and the 121st logs once.
  h.ticks(120);
  const QString said = "Quillon: capture watch: Always On has not recorded for 120 s; the recorder refuses to start";
  EXPECT_EQ(h.loggedCount(said), 0) << "119 s is none";
  h.ticks(1);
  EXPECT_EQ(h.loggedCount(said), 1);
  ASSERT_EQ(h.attention.notices.size(), 1u);
  EXPECT_EQ(h.attention.notices[0].title, "Quillon is not recording");
  EXPECT_FALSE(h.attention.notices[0].asked);
  h.ticks(200);
  EXPECT_EQ(h.attention.notices.size(), 1u) << "once per episode";

  h.capture.startSucceeds = true;
  h.ticks(40);
  // Waits for queued file writes so both rows are on disk.
  h.app->fileQueue().sync([] {});
  const auto rows = JsonLines::read(h.recordings() + "/Transcripts/capture-health.jsonl");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["why"].toString(), "Always On is on and nothing has recorded for 2 minutes");
  EXPECT_EQ(rows[0]["how"].toString(), "the watch");
  EXPECT_EQ(rows[0]["to"].toDouble() - rows[0]["from"].toDouble(), 120);
  EXPECT_EQ(rows[1]["episode"], rows[0]["episode"]);
  // The watch restarts nothing, so its recovery row counts zero restarts.
  EXPECT_EQ(rows[1]["restarts"].toInteger(), 0);
  EXPECT_EQ(rows[1]["after"].toInteger(), rows[1]["recovered"].toInteger() - rows[1]["episode"].toInteger());
}

// The fresh reading asks this build's own executable, as a fresh copy would.
TEST(CaptureWatch, AFreshProcessReadsScreenRecordingGranted) {
  const QString exe = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");
  EXPECT_EQ(AppDelegate::freshScreenRecordingReading(exe), std::optional<bool>(true));
  // An empty path and /bin/true, whose output holds neither answer, both give no reading.
  EXPECT_EQ(AppDelegate::freshScreenRecordingReading(QString()), std::nullopt);
  EXPECT_EQ(AppDelegate::freshScreenRecordingReading(QStringLiteral("/bin/true")), std::nullopt) << "neither word";
}

// The relaunch script waits for the process to end, then starts the
// executable named by its argument, whatever characters its path holds.
TEST(CaptureWatch, TheRelaunchWaitsForTheProcessThenStartsTheExecutable) {
  // Quotes, a double quote and a $( ) in the folder name would break or run a command if the
  // relaunch script did not quote the path.
  const QString dir = TestEnv::freshDir(QStringLiteral("relaunch")) + "/it's a \"path\" $(x)";
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString marker = dir + "/started";
  const QString exe = dir + "/app";
  QFile script(exe);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The marker is found through $0, so the script needs no quoting of its own.
  script.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QProcess waiting;
  waiting.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1")});
  ASSERT_TRUE(waiting.waitForStarted());
  ASSERT_TRUE(Relaunch::start(waiting.processId(), exe));
  // A predicate that is never true makes this a 300 ms wait.
  TestEnv::waitFor([] { return false; }, 300);
  EXPECT_FALSE(QFile::exists(marker)) << "not while the process lives";
  ASSERT_TRUE(waiting.waitForFinished(10000));
  EXPECT_TRUE(TestEnv::waitFor([&] { return QFile::exists(marker); }, 10000));
}
