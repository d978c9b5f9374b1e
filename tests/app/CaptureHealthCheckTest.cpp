/*
 * Drives the delegate's capture-health check one fake second at a time against hand-set capture
 * stamps, then reads back both what it did and what it logged. Health turns Always On and a
 * running capture on, and notes the uptime and wall clock before any advance, so each test can
 * place its stamps relative to them. second() advances the clock, runs one check and reports the
 * result by comparing the capture fake's restart list and stop count with their values before the
 * check. rows() reads capture-health.jsonl only after the file queue has drained, so rows from
 * earlier checks are present.
 */
#include "app/Harness.h"
#include "core/JsonLines.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// The delegate's capture-health check on a fake clock: the stamps are moved
// by hand, the lines are read back from the recordings folder's log.

namespace {
struct Health : Harness {
  // Baselines taken before any advance: a stamp of up0 - 31 means audio was last seen 31 s before
  // the first check, which the wall clock puts at now0 - 31.
  double up0 = clock.uptime();
  double now0 = clock.now();
  Health() {
    app->settings.alwaysOn = true;
    capture.isRunning = true;
  }
  std::vector<QJsonObject> rows() {
    // The empty sync task waits out earlier queued writes before the file is read.
    app->fileQueue().sync([] {});
    return JsonLines::read(recordings() + "/Transcripts/capture-health.jsonl");
  }
  // One second on, one check; answers what was done.
  QString second() {
    const auto restarts = capture.restarts.size();
    const int stops = capture.stops;
    clock.advance(1);
    app->checkCaptureHealth();
    // A restart is checked before stops, so a check that did both reports the restart's name; a
    // rise in stops alone reads as "full", and nothing reads as an empty string.
    if (capture.restarts.size() > restarts) return capture.restarts.back();
    return capture.stops > stops ? QStringLiteral("full") : QString();
  }
  std::vector<std::pair<int, QString>> run(int seconds) {
    std::vector<std::pair<int, QString>> acts;
    // Counting from 1 makes each act's number the second on which it happened, so an act on the
    // very first check is numbered 1.
    for (int i = 1; i <= seconds; ++i)
      if (const QString a = second(); !a.isEmpty()) acts.emplace_back(i, a);
    return acts;
  }
};

// Writes a one-byte segment and backdates its modification time to `mtime` wall seconds, converted
// to milliseconds; a failed assertion returns from this helper only.
void touchSegment(const QString& folder, double mtime) {
  QDir().mkpath(folder);
  QFile f(folder + "/2026-06-01 0900 +0000.aac");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
  f.flush();
  ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(mtime * 1000)),
                            QFileDevice::FileModificationTime));
}
}  // namespace

TEST(CaptureHealthCheck, AStoppedStreamClimbsTheLadderAndItsRecoveryCountsTheRestarts) {
  Health h;
  // The second stamp is 31 s old at the start, so the first check sees stopped audio and restarts
  // narrowly; full restarts follow 61, 121 and 301 checks apart.
  const double stalledAt = h.up0 - 31;
  h.capture.stamps = [&] { return CaptureStamps{h.up0 - 1000, stalledAt, h.clock.uptime(), h.clock.uptime()}; };
  const auto acts = h.run(1200);
  ASSERT_GE(acts.size(), 4u);
  EXPECT_EQ(acts[0], (std::pair<int, QString>{1, "system"})) << "the narrow restart at once";
  EXPECT_EQ(acts[1].second, "full");
  EXPECT_EQ(acts[1].first - acts[0].first, 61);
  EXPECT_EQ(acts[2].first - acts[1].first, 121);
  EXPECT_EQ(acts[3].first - acts[2].first, 301);
  const auto rows = h.rows();
  ASSERT_EQ(rows.size(), acts.size());
  const qint64 episode = rows[0]["episode"].toInteger();
  // The episode is keyed to the wall time audio was last seen, not to when the check noticed.
  EXPECT_EQ(episode, static_cast<qint64>(h.now0 - 31)) << "when audio was last seen";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["episode"].toInteger(), episode) << "one episode";
    EXPECT_EQ(rows[i]["retry"].toInteger(), static_cast<qint64>(i));
    EXPECT_EQ(rows[i]["why"].toString(), "audio stopped");
    EXPECT_EQ(rows[i]["how"].toString(), i == 0 ? "system audio" : "the recorder");
    EXPECT_EQ(rows[i]["device_uid"].toString(), "alsa_input.pci");
  }
}

TEST(CaptureHealthCheck, RecoveryAfterTwoRestartsIsOneLineWithItsCount) {
  Health h;
  double buffer = h.up0 - 31;
  h.capture.stamps = [&] { return CaptureStamps{h.up0 - 1000, buffer, h.clock.uptime(), h.clock.uptime()}; };
  const auto acts = h.run(70);
  ASSERT_EQ(acts.size(), 2u);
  h.clock.advance(5);
  // Audio returns before the check; since second() advances one more second first, the recorded
  // recovery time is now - 1, the stamp's moment.
  buffer = h.clock.uptime();  // audio arrives again
  h.second();
  const auto rows = h.rows();
  ASSERT_EQ(rows.size(), 3u);
  const QJsonObject& rec = rows[2];
  EXPECT_EQ(rec.keys(), (QStringList{"after", "episode", "recovered", "restarts"}));
  EXPECT_EQ(rec["restarts"].toInteger(), 2);
  EXPECT_EQ(rec["after"].toInteger(), rec["recovered"].toInteger() - rec["episode"].toInteger());
  EXPECT_EQ(rec["recovered"].toInteger(), static_cast<qint64>(h.clock.now() - 1));
  EXPECT_FALSE(h.app->lock.healthOpen);
}

TEST(CaptureHealthCheck, ASettlingRecorderAndAFreshSegmentAreLeftAlone) {
  Health h;
  double start = h.up0 - 30;
  // Recorder started 30 s ago with all other stamps zero: 30 more checks keep it inside its first
  // 60 s, so nothing is done.
  h.capture.stamps = [&] { return CaptureStamps{start, 0, 0, 0}; };
  EXPECT_TRUE(h.run(30).empty()) << "the first 60 s settle, however old the stamps";
  start = h.up0 - 1000;
  // Advanced one second by the check, this segment is 30 s old and still spares the stream; one 92
  // s old at its check does not.
  touchSegment(h.recordings(), h.clock.now() - 29);
  EXPECT_TRUE(h.second().isEmpty()) << "a segment written 30 s ago spares the stream";
  touchSegment(h.recordings(), h.clock.now() - 91);
  EXPECT_EQ(h.second(), "system");
}

TEST(CaptureHealthCheck, ASilentMicOnACallIsToldNotRestartedAndNotAgainForHalfAnHour) {
  Health h;
  h.capture.builtIn = false;
  h.app->call.callOn = true;
  h.watch.locked = true;
  const double silentSince = h.up0 - 601;
  // Only the last stamp is old (601 s): a silent external mic during a call on a locked screen
  // gets a note and one row, with no restart.
  h.capture.stamps = [&] { return CaptureStamps{h.up0 - 5000, h.clock.uptime(), h.clock.uptime(), silentSince}; };
  EXPECT_TRUE(h.run(1801).empty()) << "nothing is restarted";
  EXPECT_EQ(h.app->lock.healthNote, "Check the mic: it sent only silence");
  auto rows = h.rows();
  ASSERT_EQ(rows.size(), 1u) << "one report in 1800 s";
  EXPECT_FALSE(rows[0]["restarted"].toBool());
  EXPECT_EQ(rows[0]["how"].toString(), "none");
  EXPECT_EQ(rows[0]["why"].toString(), "mic sent only silence");
  EXPECT_TRUE(rows[0]["screen_locked"].toBool());
  EXPECT_FALSE(rows[0].contains("lid_closed")) << "an unknown lid is left out";
  // The check after the 1801-second run writes the second report.
  h.second();
  EXPECT_EQ(h.rows().size(), 2u) << "after 1800 s, once more";
}

TEST(CaptureHealthCheck, TheLidExplainsASilentBuiltInMicOnceAndItsGapIsWrittenOnOpening) {
  Health h;
  // Installs the lid handler the test then calls directly.
  h.app->wireDayMemory();
  ASSERT_TRUE(h.capture.onLid);
  double micSound = h.up0 - 700;
  h.capture.stamps = [&] { return CaptureStamps{h.up0 - 5000, h.clock.uptime(), h.clock.uptime(), micSound}; };
  h.capture.lid = true;
  h.run(5);
  EXPECT_EQ(h.app->lock.healthNote, AppDelegate::lidNote);
  EXPECT_EQ(h.loggedCount("Quillon: capture health: the lid is closed; the built-in mic stays off until it opens"), 1);
  EXPECT_TRUE(h.capture.restarts.empty());
  EXPECT_TRUE(h.rows().empty());
  h.capture.lid = false;
  micSound = h.clock.uptime() + 1;  // the rebuilt microphone hears again
  h.second();
  EXPECT_TRUE(h.app->lock.healthNote.isEmpty()) << "the note goes once the lid reads open";

  // A 30 s closure writes nothing; a 31 s one writes one gap row whose to - from is 31.
  for (int shut : {30, 31}) {
    h.capture.onLid(true);
    h.clock.advance(shut);
    h.capture.onLid(false);
  }
  const auto rows = h.rows();
  ASSERT_EQ(rows.size(), 1u) << "30 s writes nothing, 31 s one lid gap";
  EXPECT_EQ(rows[0]["why"].toString(), "lid closed");
  EXPECT_TRUE(rows[0]["gap"].toBool());
  EXPECT_EQ(rows[0]["to"].toInteger() - rows[0]["from"].toInteger(), 31);
}
