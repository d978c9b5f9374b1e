// Links planted in the record: whatever removes or moves inside it acts on
// the link, never on the folder outside that the link names.
#include "DayRecordFixture.h"
#include "ToneFiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
constexpr const char* tenOClock = "2026-11-18_10-00-00+0000.aac";

class RecordLinks : public DayRecordTest {
 protected:
  // A folder outside the record holding files named as the record names its
  // own, so any removal that followed a link would find something to take.
  QString victim(const QString& name) {
    const QString dir = TestEnv::freshDir(QStringLiteral("victim-") + name);
    for (const char* f : {"thesis.txt", "2026-11-18.jsonl", "02-100000.png", "live.ndjson"})
      TestEnv::writeFile(dir + QLatin1Char('/') + QString::fromLatin1(f), "mine");
    EXPECT_TRUE(ToneFiles::make(dir + QLatin1Char('/') + QString::fromLatin1(tenOClock), 3));
    victims_ << dir;
    return dir;
  }
  void plant(const QString& target, const QString& link) {
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
  }
  void expectVictimsWhole() {
    for (const QString& dir : victims_) {
      EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 5) << dir.toStdString();
      EXPECT_EQ(TestEnv::readFile(dir + QStringLiteral("/thesis.txt")), QByteArray("mine"));
    }
  }
  QStringList victims_;
};
}  // namespace

// A .deleting link beside the record: the launch's purge and a later delete
// everything take the link, and the record still goes.
TEST_F(RecordLinks, ADeletingLinkCostsOnlyTheLink) {
  const QString live = memory->liveCallsDir;
  plant(victim(QStringLiteral("root")), root + QStringLiteral("/.deleting"));
  plant(victim(QStringLiteral("live")), live + QStringLiteral("/.deleting"));
  memory.reset();
  DayMemory launched(clock);
  launched.setSupportDir(support);
  launched.setRoot(root);
  launched.flushIO();
  expectVictimsWhole();
  EXPECT_FALSE(QFileInfo(root + QStringLiteral("/.deleting")).isSymLink());

  TestEnv::writeFile(root + QStringLiteral("/Transcripts/2026-11-18.jsonl"), "x");
  TestEnv::writeFile(root + QLatin1Char('/') + QString::fromLatin1(tenOClock), "x");
  TestEnv::writeFile(live + QStringLiteral("/2026-11-18 000000 Always On/live.ndjson"), "x");
  plant(victims_[0], root + QStringLiteral("/.deleting"));
  plant(victims_[1], live + QStringLiteral("/.deleting"));
  bool done = false, clean = false;
  launched.deleteEverythingLocal(nullptr, [&](bool c) {
    done = true;
    clean = c;
  });
  ASSERT_TRUE(TestEnv::waitFor([&] { return done; }));
  EXPECT_TRUE(clean);
  expectVictimsWhole();
  EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + QString::fromLatin1(tenOClock)));
  EXPECT_FALSE(QFileInfo::exists(live + QStringLiteral("/2026-11-18 000000 Always On")));
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.deleting")));
}

// A forget and an expired day reach through linked folders to nothing.
TEST_F(RecordLinks, ForgetAndExpiryStayInsideTheRecord) {
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
  plant(victim(QStringLiteral("saved")), root + QStringLiteral("/Saved"));
  plant(victim(QStringLiteral("slides")), root + QStringLiteral("/Snapshots/2026-11-18"));
  plant(victim(QStringLiteral("titles")), root + QStringLiteral("/.organized"));
  memory->forget(ten - 60, ten + 600);
  memory->flushIO();
  expectVictimsWhole();

  const QString live = TestEnv::freshDir(QStringLiteral("live"));
  plant(victim(QStringLiteral("day")), root + QStringLiteral("/Daily"));
  plant(victim(QStringLiteral("liveday")), live + QStringLiteral("/2026-11-18 000000 Always On"));
  DayMemory::removeDay(root, QStringLiteral("2026-11-18"), live);
  expectVictimsWhole();
  EXPECT_FALSE(QFileInfo(live + QStringLiteral("/2026-11-18 000000 Always On")).isSymLink()) << "the link itself goes";
}
