/*
 * Checks ConsoleReads, which builds the console's slower rows and its text. The rows are the
 * recent-recordings list from the recordings folder and its Saved folder, plus cached account and
 * slow reads. The text covers sizes, free space, times and paths. The fixture gives it a
 * controllable clock, a fresh home, a shared ConsoleCaches and hooks for the output folder,
 * sign-in state and email, so a test can move time or change state between calls. Counters on
 * ConsoleReads show how often the real reads and folder listings ran.
 */
#include "app/ConsoleReads.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {
class ConsoleReadsTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so clock, home, rec and caches exist before reads is
  // built from them.
  ConsoleReadsTest()
      : home(TestEnv::freshDir(QStringLiteral("home"))),
        rec(home + QStringLiteral("/Recordings/Marrowby")),
        reads(clock, home, caches, hooks()) {
    QDir().mkpath(rec + QStringLiteral("/Saved"));
  }
  // Each hook reads the fixture's field at call time, so a later change to signedIn is seen
  // without rebuilding reads.
  ConsoleReads::Hooks hooks() {
    ConsoleReads::Hooks h;
    h.outputDir = [this] { return rec; };
    h.signedIn = [this] { return signedIn; };
    h.email = [] { return QStringLiteral("owner@example.com"); };
    return h;
  }
  // The modification time is set ageSeconds in the past; recent() sorts newest first by it.
  void file(const QString& path, qint64 bytes, qint64 ageSeconds) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.resize(bytes);
    f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
  }
  FakeClock clock;
  QString home, rec;
  bool signedIn = false;
  ConsoleCaches caches;
  ConsoleReads reads;
};
}  // namespace

TEST_F(ConsoleReadsTest, RecentListsTwelveNewestAacAcrossBothFolders) {
  // rec-0 is 100 s old and each next one is 60 s older, up to rec-12 at 820 s.
  for (int i = 0; i < 13; ++i) file(rec + QStringLiteral("/rec-%1.aac").arg(i), 100, 100 + i * 60);
  file(rec + QStringLiteral("/Saved/kept-new.aac"), 1048576, 10);
  file(rec + QStringLiteral("/Saved/kept-old.aac"), 0, 100000);
  // Newest of all, yet upper-case .AAC is not listed, and neither is notes.txt.
  file(rec + QStringLiteral("/shout.AAC"), 100, 1);
  file(rec + QStringLiteral("/notes.txt"), 100, 1);
  QDir().mkpath(rec + QStringLiteral("/.organized"));
  // Notes in .organized are named after the recording plus .json; ai.title and ai.who_with become
  // the row's title and who.
  TestEnv::writeFile(rec + QStringLiteral("/.organized/rec-0.aac.json"),
                     R"({"ai": {"title": "Standup", "who_with": "Ana"}})");
  // An ai value that is not an object gives an empty title, as rows[2] (rec-1) shows.
  TestEnv::writeFile(rec + QStringLiteral("/.organized/rec-1.aac.json"), R"({"ai": "no"})");

  const auto rows = reads.recent();
  // kept-new (10 s) and rec-0 to rec-10 make twelve, so rec-11, rec-12 and kept-old (100000 s)
  // fall off the end.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].value(QStringLiteral("name")), QStringLiteral("kept-new.aac"));
  // kept is "1" for files from Saved and "0" for the main folder.
  EXPECT_EQ(rows[0].value(QStringLiteral("kept")), QStringLiteral("1"));
  EXPECT_EQ(rows[0].value(QStringLiteral("meta")), QStringLiteral("1 MB"));
  EXPECT_EQ(rows[1].value(QStringLiteral("name")), QStringLiteral("rec-0.aac"));
  EXPECT_EQ(rows[1].value(QStringLiteral("title")), QStringLiteral("Standup"));
  EXPECT_EQ(rows[1].value(QStringLiteral("who")), QStringLiteral("Ana"));
  EXPECT_EQ(rows[1].value(QStringLiteral("kept")), QStringLiteral("0"));
  EXPECT_EQ(rows[2].value(QStringLiteral("title")), QString());
  EXPECT_EQ(rows[11].value(QStringLiteral("name")), QStringLiteral("rec-10.aac"));
  // A row has seven fields even when it came from Saved with no note.
  EXPECT_EQ(rows[0].size(), 7);
}

TEST_F(ConsoleReadsTest, CachesOnTheMonotonicClock) {
  for (int i = 0; i < 10; ++i) {
    // Passing true reads the slow values on each call while the account part stays cached: ten
    // calls over 4.5 s give ten slow reads but one account read.
    reads.currentSlowReads(true);
    clock.advance(0.5);
  }
  EXPECT_EQ(reads.accountReadCount(), 1);
  EXPECT_EQ(reads.slowReadCount(), 10);

  // 20 s later the account row has expired, so this call reads it again, making two.
  clock.advance(20);
  const QJsonObject first = reads.currentSlowReads(true);
  clock.advance(3);
  signedIn = true;
  // 3 s after a read, false returns the cached object unchanged, even though signedIn has flipped.
  EXPECT_EQ(reads.currentSlowReads(false), first);
  clock.advance(3);
  // 6 s after the last read, false reads the slow values again, making twelve, but the account row
  // is kept.
  reads.currentSlowReads(false);
  EXPECT_EQ(reads.slowReadCount(), 12);
  EXPECT_EQ(reads.accountReadCount(), 2);  // the account row is 6 s old: still cached

  // Dropping the cached account row makes the next call read it again, now signed in.
  reads.invalidateAccountReads();
  const QJsonObject after = reads.currentSlowReads(true);
  EXPECT_EQ(reads.accountReadCount(), 3);
  EXPECT_TRUE(after.value(QStringLiteral("account")).toObject().value(QStringLiteral("signedIn")).toBool());
}

// The console asks every second; a year of segments must not be read every
// second. The list still follows a growing segment, a new one and a removed one.
TEST_F(ConsoleReadsTest, TheListFollowsTheFolderWithoutReadingItEverySecond) {
  file(rec + QStringLiteral("/a.aac"), 100, 300);
  file(rec + QStringLiteral("/b.aac"), 100, 200);
  // Backdating both folders' modification times makes their listings look settled, so recent() can
  // keep the listing it has.
  auto settle = [this] {  // the folders last changed an hour ago
    const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const QString& dir : {rec, rec + QStringLiteral("/Saved")})
      ::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), hourAgo, 0);
  };
  auto names = [this] {
    QStringList out;
    for (const RecentRow& row : reads.recent()) out << row.value(QStringLiteral("name"));
    return out;
  };
  settle();
  // Five calls, one per console second, list each folder once in all.
  for (int second = 0; second < 5; ++second) EXPECT_EQ(names(), QStringList({"b.aac", "a.aac"}));
  EXPECT_EQ(reads.folderListings(), 2) << "each folder read once";

  // Rewriting a.aac changes the file, not the folder, so the new size and order show without a new
  // listing.
  file(rec + QStringLiteral("/a.aac"), 2 * 1048576, 1);  // the live segment grows
  const auto rows = reads.recent();
  EXPECT_EQ(rows[0].value(QStringLiteral("name")), QStringLiteral("a.aac"));
  EXPECT_EQ(rows[0].value(QStringLiteral("meta")), QStringLiteral("2 MB"));
  EXPECT_EQ(reads.folderListings(), 2);

  // Adding c.aac and removing b.aac change the folder's modification time, so the next call lists
  // it again.
  file(rec + QStringLiteral("/c.aac"), 100, 0);
  QFile::remove(rec + QStringLiteral("/b.aac"));
  EXPECT_EQ(names(), QStringList({"c.aac", "a.aac"}));
}

TEST(ConsoleReadsText, SizesFreeSpaceAndLines) {
  // KB and MB are of 1024: 512000 / 1024 = 500 KB, and 1048576 bytes is 1 MB.
  EXPECT_EQ(ConsoleReads::sizeText(512000), QStringLiteral("500 KB"));
  EXPECT_EQ(ConsoleReads::sizeText(1048576), QStringLiteral("1 MB"));
  EXPECT_EQ(ConsoleReads::sizeText(0), QStringLiteral("0 KB"));
  // GB is of 10^9: 123.4 GB shows whole, and 99.94 GB keeps one decimal, 99.9.
  EXPECT_EQ(ConsoleReads::freeText(123'400'000'000), QStringLiteral("123 GB"));
  EXPECT_EQ(ConsoleReads::freeText(99'940'000'000), QStringLiteral("99.9 GB"));
  // On battery with lines waiting names their count with singular or plural; with none only the
  // first sentence remains; off battery gives empty text.
  EXPECT_EQ(ConsoleReads::lightRecorderText(true, 1), QStringLiteral("On battery now: 1 line for Remember wait for the charger."));
  EXPECT_EQ(ConsoleReads::lightRecorderText(true, 3), QStringLiteral("On battery now: 3 lines for Remember wait for the charger."));
  EXPECT_EQ(ConsoleReads::lightRecorderText(true, 0), QStringLiteral("On battery now."));
  EXPECT_EQ(ConsoleReads::lightRecorderText(false, 5), QString());
  const QDateTime afternoon(QDate(2026, 3, 2), QTime(16, 5));
  EXPECT_TRUE(ConsoleReads::stampText(afternoon).endsWith(QStringLiteral("Mar 2, 4:05 pm")));
  // Times use a 12-hour clock, so 00:07 shows as 12:07 am.
  EXPECT_TRUE(ConsoleReads::stampText(QDateTime(QDate(2026, 3, 2), QTime(0, 7))).endsWith(QStringLiteral("12:07 am")));
}

TEST(ConsoleReadsText, PathsUnderHomeShowWithATilde) {
  FakeClock clock;
  ConsoleCaches caches;
  QString out = QStringLiteral("/home/owner");
  // Hooks is built from one lambda returning out, read again each time the folder is shown.
  ConsoleReads reads(clock, QStringLiteral("/home/owner"), caches, {[&] { return out; }});
  // A path equal to home shows as ~ and one below it as ~/rest; other and empty paths pass through
  // unchanged.
  EXPECT_EQ(reads.displayDir(), QStringLiteral("~"));
  out = QStringLiteral("/home/owner/Recordings/Marrowby");
  EXPECT_EQ(reads.displayDir(), QStringLiteral("~/Recordings/Marrowby"));
  EXPECT_EQ(reads.displayPath(QStringLiteral("/mnt/backup")), QStringLiteral("/mnt/backup"));
  EXPECT_EQ(reads.displayPath(QString()), QString());
}
