/*
 * Tests how recording behaves when its folder cannot take files. RecordingsFolder::unwritable
 * answers with a worded reason, or nullopt when writing works. The FolderOutage fixture drives a
 * Recorder over fake audio sources and a fake log, and collects each onBlocked notice and
 * onWritableAgain row. TinyDisk supplies a small filesystem that can be filled, emptied and made
 * read-only. The tests check that a held encoder keeps the session live, that the person is told
 * once per folder, and that a single gap row is reported once writing works again.
 */
#include "capture/Recorder.h"
#include "capture/RecordingLiveWork.h"
#include "CaptureTestAudio.h"
#include "platform/audio/FakeAudioSystem.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"
#include "support/TinyDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace CaptureTestAudio;

TEST(RecordingsFolder, SaysWhyAFolderCannotTakeASegment) {
  const QString plain = TestEnv::freshDir();
  // A missing nested folder is made on demand and counts as writable.
  EXPECT_EQ(RecordingsFolder::unwritable(plain + QStringLiteral("/made/on/demand")), std::nullopt);
  // The mask 0x0077 covers Qt's group and other permission bits, so the folder it made must be
  // owner-only.
  EXPECT_EQ(QFileInfo(plain + QStringLiteral("/made")).permissions() & 0x0077, 0);
  // The file written to test the folder must be removed, leaving the new folder empty.
  EXPECT_EQ(QDir(plain + QStringLiteral("/made/on/demand")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList()) << "the probe is gone";

  // A plain file standing where a parent folder should be is named in the reason by its own path,
  // not the requested subfolder.
  TestEnv::writeFile(plain + QStringLiteral("/Recordings"), "not a folder");
  EXPECT_EQ(RecordingsFolder::unwritable(plain + QStringLiteral("/Recordings/Quillon")),
            plain + QStringLiteral("/Recordings is a file, not a folder"));
  // Nothing can be created under /proc, so making the folder fails.
  EXPECT_EQ(RecordingsFolder::unwritable(QStringLiteral("/proc/quillon-cannot-be-here")),
            QStringLiteral("the folder is missing and could not be made"));

  TinyDisk disk(1024 * 1024);
  SCOPED_TRACE(disk.kind());
  EXPECT_EQ(RecordingsFolder::unwritable(disk.path()), std::nullopt);
  disk.fill();
  EXPECT_EQ(RecordingsFolder::unwritable(disk.path()), QStringLiteral("the disk is full"));
  disk.makeRoom();
  // Some machines cannot mount read-only, so the last check is skipped there rather than failed.
  if (!disk.makeReadOnly()) GTEST_SKIP() << "no read-only mount here (cannot mount)";
  EXPECT_EQ(RecordingsFolder::unwritable(disk.path()), QStringLiteral("the disk is read-only"));
  disk.makeWritable();
}

namespace {
// Fixture: a microphone source playing a 0.3 amplitude tone and a silent monitor source, with the
// recorder's folder callbacks collecting notices and rows.
struct FolderOutage : ::testing::Test {
  FakeLogSink log;
  FakeAudioSystem audio;
  MainScheduler scheduler;
  std::unique_ptr<Recorder> rec;
  QStringList notices;
  std::vector<QJsonObject> rows;

  void SetUp() override {
    AppLog::setSink(&log);
    audio.addSource("fake-mic", tone(60, 0.3f));
    audio.addSource("fake-sink.monitor", {}, true);
    rec = std::make_unique<Recorder>(audio, scheduler);
    rec->setSystemAudioEnabled(true);
    rec->recordingsFolder.onBlocked = [this](const QString& text) { notices << text; };
    rec->recordingsFolder.onWritableAgain = [this](const QJsonObject& row) { rows.push_back(row); };
  }
  void TearDown() override {
    // The recorder is destroyed first so it closes its streams; the log sink is detached only
    // after no stream is left open.
    rec.reset();
    EXPECT_TRUE(TestEnv::waitFor([&] { return audio.openStreams() == 0; }));
    AppLog::setSink(nullptr);
  }
  // Counts logged lines containing the text.
  int count(const QString& text) const { return log.lines().filter(text).size(); }
};
}  // namespace

// A full recordings disk: the session runs with its encoder held (so what
// is said is still heard), the person hears of it once, nothing is left in
// the folder, and once it takes files again the encoder starts by itself
// with the audio that waited: the gap row ends where that audio begins.
TEST_F(FolderOutage, AFullDiskHoldsTheEncoderAndWhatWaitedReachesTheFolderWhenItTakesFilesAgain) {
  TinyDisk disk(8 * 1024 * 1024);
  SCOPED_TRACE(disk.kind());
  const QString dir = disk.path() + QStringLiteral("/Recordings");
  QDir().mkpath(dir);
  // The torn segment's modification time is set to 40 s before now, and the gap row's "from" is
  // expected to equal that time.
  const double now = scheduler.clock().now();
  // The segment the encoder was writing when the disk filled.
  QFile torn(dir + QStringLiteral("/torn.aac"));
  ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
  torn.write("x");
  torn.flush();
  ASSERT_TRUE(torn.setFileTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((now - 40) * 1000)),
                               QFileDevice::FileModificationTime));
  torn.close();
  disk.fill();

  // System audio is off, so only the microphone feeds the session.
  rec->setSystemAudioEnabled(false);
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  session.started();
  EXPECT_TRUE(rec->isRecording());
  EXPECT_TRUE(rec->encoderHeld());
  EXPECT_EQ(rec->encoderPid(), -1);
  // Starting again while held still succeeds, and the notice below stays single.
  EXPECT_TRUE(rec->start(true, dir, "64k", 1));
  EXPECT_EQ(notices, QStringList{QStringLiteral("Quillon can't write to ") + dir +
                                 QStringLiteral(": the disk is full. It keeps listening and writing down what is "
                                                "said; the audio is saved once there is room, its last minute at most")});
  EXPECT_EQ(count("can't write to"), 1);
  EXPECT_TRUE(RecordingLiveWork::holdReason().has_value()) << "a held session is live work";
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }));
  // A condition that is never true just waits 3 s so the folder retries run; the log count staying
  // at 1 shows they are quiet.
  TestEnv::waitFor([] { return false; }, 3000);  // quiet retries of the folder
  EXPECT_EQ(count("can't write to"), 1);
  // Nothing new is left behind while the disk is full.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("torn.aac")});

  disk.makeRoom();
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->encoderPid() > 0; }, 10000)) << "the encoder never started";
  EXPECT_FALSE(rec->encoderHeld());
  ASSERT_EQ(rows.size(), 1u);
  const QJsonObject row = rows.front();
  // The trace here is from = now - 40, episode = from, and to <= now + 2, because audio buffered
  // during the hold is written and not counted as gap.
  EXPECT_EQ(row.value("from").toInteger(), static_cast<qint64>(now - 40)) << "the gap starts at the torn segment";
  EXPECT_EQ(row.value("episode").toInteger(), row.value("from").toInteger());
  EXPECT_LE(row.value("to").toInteger(), static_cast<qint64>(now) + 2) << "the audio that waited is no gap";
  EXPECT_TRUE(row.value("gap").toBool());
  EXPECT_EQ(row.value("why").toString(), QStringLiteral("the recordings folder could not be written: the disk is full"));
  EXPECT_EQ(count("takes files again"), 1);
  TestEnv::waitFor([] { return false; }, 1000);

  // The whole session reached the segments, the seconds held back included.
  const long long pid = rec->encoderPid();
  session.stopping();
  rec->stop();
  session.stopped();
  // Signal 0 only tests whether the process exists; the segments are read only after the encoder
  // has exited.
  ASSERT_TRUE(TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
  std::vector<float> all;
  for (const QString& f : segments(dir))
    if (f != QStringLiteral("torn.aac")) {
      const std::vector<float> s = decode(dir + "/" + f);
      all.insert(all.end(), s.begin(), s.end());
    }
  // Dividing the decoded sample count by 48000 gives the seconds kept, which must match the timed
  // session.
  const double kept = static_cast<double>(all.size()) / 48000;
  EXPECT_TRUE(session.holds(kept)) << session.describe(kept).toStdString();
  // The first 4 s (4 × 48000 samples) must hold the tone spoken while the disk was full.
  EXPECT_GT(loudest(secondLevels(std::vector<float>(all.begin(), all.begin() + std::min<std::size_t>(all.size(), 4 * 48000)))),
            -30)
      << "the microphone's first seconds, said while the disk was full, are not there";
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_FALSE(RecordingLiveWork::holdReason().has_value());
}

// Another folder that cannot take files is told again; the stretch keeps
// its start, and the first folder that can ends it.
TEST_F(FolderOutage, AnotherUnwritableFolderIsToldAgainButStaysOneStretch) {
  const QString base = TestEnv::freshDir();
  TestEnv::writeFile(base + QStringLiteral("/a"), "");
  TestEnv::writeFile(base + QStringLiteral("/b"), "");
  // Folders a and b are files, so every start is held. Repeating /a/rec adds no notice, while
  // /b/rec adds a second one, giving two in all.
  for (const char* folder : {"/a/rec", "/a/rec", "/b/rec"}) {
    EXPECT_TRUE(rec->start(false, base + QString::fromLatin1(folder), "64k", 1));
    EXPECT_TRUE(rec->encoderHeld());
    rec->stop();
  }
  ASSERT_EQ(notices.size(), 2);
  EXPECT_TRUE(notices[1].contains(base + QStringLiteral("/b is a file, not a folder")));
  // Folder c can be created, so the hold ends, and the whole outage yields a single row.
  ASSERT_TRUE(rec->start(false, base + QStringLiteral("/c"), "64k", 1));
  EXPECT_FALSE(rec->encoderHeld());
  EXPECT_EQ(rows.size(), 1u);
  rec->stop();
}
