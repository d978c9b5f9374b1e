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
  EXPECT_EQ(RecordingsFolder::unwritable(plain + QStringLiteral("/made/on/demand")), std::nullopt);
  EXPECT_EQ(QFileInfo(plain + QStringLiteral("/made")).permissions() & 0x0077, 0);
  EXPECT_EQ(QDir(plain + QStringLiteral("/made/on/demand")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList()) << "the probe is gone";

  TestEnv::writeFile(plain + QStringLiteral("/Recordings"), "not a folder");
  EXPECT_EQ(RecordingsFolder::unwritable(plain + QStringLiteral("/Recordings/Quillon")),
            plain + QStringLiteral("/Recordings is a file, not a folder"));
  EXPECT_EQ(RecordingsFolder::unwritable(QStringLiteral("/proc/quillon-cannot-be-here")),
            QStringLiteral("the folder is missing and could not be made"));

  TinyDisk disk(1024 * 1024);
  SCOPED_TRACE(disk.kind());
  EXPECT_EQ(RecordingsFolder::unwritable(disk.path()), std::nullopt);
  disk.fill();
  EXPECT_EQ(RecordingsFolder::unwritable(disk.path()), QStringLiteral("the disk is full"));
  disk.makeRoom();
  if (!disk.makeReadOnly()) GTEST_SKIP() << "no read-only mount here (cannot mount)";
  EXPECT_EQ(RecordingsFolder::unwritable(disk.path()), QStringLiteral("the disk is read-only"));
  disk.makeWritable();
}

namespace {
struct FolderOutage : ::testing::Test {
  FakeLogSink log;
  FakeAudioSystem audio;
  MainScheduler scheduler;
  std::unique_ptr<Recorder> rec;
  QStringList notices;
  std::vector<QJsonObject> rows;

  void SetUp() override {
    AppLog::setSink(&log);
    audio.addSource("fake-sink.monitor", {}, true);
    rec = std::make_unique<Recorder>(audio, scheduler);
    rec->setSystemAudioEnabled(true);
    rec->recordingsFolder.onBlocked = [this](const QString& text) { notices << text; };
    rec->recordingsFolder.onWritableAgain = [this](const QJsonObject& row) { rows.push_back(row); };
  }
  void TearDown() override {
    rec.reset();
    EXPECT_TRUE(TestEnv::waitFor([&] { return audio.openStreams() == 0; }));
    AppLog::setSink(nullptr);
  }
  int count(const QString& text) const { return log.lines().filter(text).size(); }
};
}  // namespace

// A full recordings disk: nothing is started and nothing is left behind, the
// person hears of it once however often the schedule retries, and the first
// start that finds room again reports the whole stretch as one gap.
TEST_F(FolderOutage, AFullDiskIsToldOnceAndItsStretchBecomesOneGap) {
  TinyDisk disk(4 * 1024 * 1024);
  SCOPED_TRACE(disk.kind());
  const QString dir = disk.path() + QStringLiteral("/Recordings");
  QDir().mkpath(dir);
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

  for (int i = 0; i < 5; ++i) EXPECT_FALSE(rec->start(false, dir, "64k", 1));
  EXPECT_EQ(notices, QStringList{QStringLiteral("Quillon can't write to ") + dir +
                                 QStringLiteral(": the disk is full; nothing is being recorded")});
  EXPECT_EQ(count("can't write to"), 1);
  EXPECT_EQ(count("recording started"), 0);
  EXPECT_FALSE(rec->isRecording());
  EXPECT_FALSE(RecordingLiveWork::holdReason().has_value());
  EXPECT_EQ(segments(dir), QStringList{QStringLiteral("torn.aac")});

  disk.makeRoom();
  ASSERT_TRUE(rec->start(false, dir, "64k", 1));
  EXPECT_TRUE(rec->isRecording());
  ASSERT_EQ(rows.size(), 1u);
  const QJsonObject row = rows.front();
  EXPECT_EQ(row.value("from").toInteger(), static_cast<qint64>(now - 40)) << "the gap starts at the torn segment";
  EXPECT_EQ(row.value("episode").toInteger(), row.value("from").toInteger());
  EXPECT_GE(row.value("to").toInteger(), static_cast<qint64>(now));
  EXPECT_TRUE(row.value("gap").toBool());
  EXPECT_TRUE(row.value("restarted").toBool());
  EXPECT_EQ(row.value("why").toString(), QStringLiteral("the recordings folder could not be written: the disk is full"));
  EXPECT_EQ(count("takes files again"), 1);
  rec->stop();
  EXPECT_EQ(rows.size(), 1u);
}

// Another folder that cannot take files is told again; the stretch keeps
// its start, and the first folder that can ends it.
TEST_F(FolderOutage, AnotherUnwritableFolderIsToldAgainButStaysOneStretch) {
  const QString base = TestEnv::freshDir();
  TestEnv::writeFile(base + QStringLiteral("/a"), "");
  TestEnv::writeFile(base + QStringLiteral("/b"), "");
  EXPECT_FALSE(rec->start(false, base + QStringLiteral("/a/rec"), "64k", 1));
  EXPECT_FALSE(rec->start(false, base + QStringLiteral("/a/rec"), "64k", 1));
  EXPECT_FALSE(rec->start(false, base + QStringLiteral("/b/rec"), "64k", 1));
  ASSERT_EQ(notices.size(), 2);
  EXPECT_TRUE(notices[1].contains(base + QStringLiteral("/b is a file, not a folder")));
  ASSERT_TRUE(rec->start(false, base + QStringLiteral("/c"), "64k", 1));
  EXPECT_EQ(rows.size(), 1u);
  rec->stop();
}
