// Delete everything from the delegate: the question, the real day record's
// delete on the delegate's file queue, the notice, and a recorder that the
// tick starts again only once the files are gone.
#include "app/DayMemoryRecord.h"
#include "app/Harness.h"

#include <QDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {
// A recording stand-in: each start writes the first segment of its session.
class SegmentWriter : public FakeCapture {
 public:
  // Must be set before start, which names each new segment from it.
  const Clock* clock = nullptr;
  bool start(bool mic, const QString& d, const QString& rate, int segmentMin) override {
    FakeCapture::start(mic, d, rate, segmentMin);
    // Each session leaves a segment on disk, so a restart after the delete leaves a file the test
    // can find.
    TestEnv::writeFile(d + QLatin1Char('/') + DayMemory::segmentName(clock->now()) + QStringLiteral(".aac"), "new");
    return true;
  }
};

const QString goneSentence = QStringLiteral("Every recording, transcript and note on this computer is gone. ");
const QString signedOut = QStringLiteral("Not signed in to Marrowby, so nothing was stored online.");

// Always On and a fresh output folder, so the first tick starts the recorder; the folder then gets
// a transcript, a saved recording and a segment.
struct DeleteDesk {
  SegmentWriter capture;
  DayMemory memory;
  DayMemoryRecord record{memory};
  Harness h{{}, nullptr, nullptr, &capture, &record};
  QString dir = TestEnv::freshDir(QStringLiteral("recordings"));

  DeleteDesk() {
    capture.clock = &h.clock;
    capture.setTrace(&h.trace);
    memory.wallClock = &h.clock;
    memory.setSupportDir(h.root + QStringLiteral("/support"));
    h.defaults.set(QStringLiteral("alwaysOn"), true);
    h.defaults.set(QStringLiteral("outputDir"), dir);
    h.launch();
    h.ticks(1);  // Always On starts the recorder
    for (const char* f : {"Transcripts/2026-11-18.jsonl", "Saved/old.aac", "2026-11-18_09-00-00+0000.aac"})
      TestEnv::writeFile(dir + QLatin1Char('/') + QString::fromLatin1(f), "x");
  }
  ~DeleteDesk() {
    // sync with an empty job waits out the queue's earlier work, so no delete is still running
    // when members go.
    h.app->fileQueue().sync([] {});
    memory.flushIO();
  }
  // Hidden entries such as .deleting are included, sorted by name, so before and after compare
  // exactly.
  QStringList entries() const { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); }
  // The delete finishes off the test's call; waits up to 20 s for its notice.
  bool noticed() { return TestEnv::waitFor([&] { return !h.attention.notices.empty(); }, 20000); }
};
}  // namespace

TEST(DeleteEverything, DecliningTheQuestionChangesNothing) {
  DeleteDesk d;
  const QStringList before = d.entries();
  const int stops = d.capture.stops;
  // h.confirm is left unset; the test expects that to count as declining.
  d.h.app->menuDeleteEverything();

  ASSERT_EQ(d.h.asked.size(), 1u);
  const DialogText& q = d.h.asked[0];
  EXPECT_EQ(q.title, QStringLiteral("Delete everything Quillon has?"));
  EXPECT_TRUE(q.message.endsWith(QStringLiteral(
      "Plaud imports, taken-back iPhone keeps and live prompter calls stay on this computer. This cannot be undone.")));
  EXPECT_EQ(q.confirm, QStringLiteral("Delete Everything"));
  EXPECT_EQ(q.cancel, QStringLiteral("Cancel"));
  d.h.app->fileQueue().sync([] {});
  d.memory.flushIO();
  EXPECT_EQ(d.entries(), before);
  EXPECT_EQ(d.capture.stops, stops);
  EXPECT_TRUE(d.h.account.forgetAllTokens.empty());
  EXPECT_TRUE(d.h.attention.notices.empty());
}

TEST(DeleteEverything, TheRecorderStartsAgainOnlyOnceTheFilesAreGone) {
  DeleteDesk d;
  ASSERT_EQ(d.capture.starts, 1);
  // Filled so the test can see the delete clear the console's transcript cache.
  d.h.app->caches.transcript = QStringLiteral("words on the console");
  // The file queue is busy with earlier work, as a purge would keep it.
  std::atomic<bool> release{false};
  // Holds the file queue until release, so the delete queued behind it cannot start.
  d.h.app->fileQueue().async([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  d.h.confirm = [](const DialogText&) { return true; };
  d.h.app->menuDeleteEverything();
  // Confirming stops the recorder and clears the cache at once, before any file is removed.
  EXPECT_FALSE(d.capture.isRunning);
  EXPECT_TRUE(d.h.app->caches.transcript.isEmpty());

  d.memory.flushIO();  // the delete now waits on the file queue
  // Ticks while the delete waits do not restart Always On.
  d.h.ticks(5);
  EXPECT_EQ(d.capture.starts, 1) << "no new session while the delete runs";
  EXPECT_TRUE(d.h.account.forgetAllTokens.empty()) << "the account forgets only after the local files";

  release = true;
  ASSERT_TRUE(d.noticed());
  EXPECT_EQ(d.h.attention.notices[0].title, QStringLiteral("Everything is deleted"));
  EXPECT_EQ(d.h.attention.notices[0].detail, goneSentence + signedOut);
  // The account is asked to forget once, with no token, since no one is signed in.
  EXPECT_EQ(d.h.account.forgetAllTokens, std::vector<std::optional<QString>>{std::nullopt});
  EXPECT_EQ(d.entries(), QStringList{QStringLiteral("Transcripts")});  // its forgotten span alone

  d.h.ticks(1);
  // The first tick after the delete starts the recorder again.
  EXPECT_EQ(d.capture.starts, 2);
  d.h.app->fileQueue().sync([] {});
  d.memory.flushIO();
  EXPECT_EQ(d.entries().filter(QStringLiteral(".aac")).size(), 1) << "the new session's segment survives";
}

TEST(DeleteEverything, LeftoversAddTheRetrySentence) {
  DeleteDesk d;
  // Refusing Saved leaves it under .deleting, which adds the retry sentence to the notice.
  d.memory.removeTree = [](const QString& path) {
    if (QFileInfo(path).fileName() == QStringLiteral("Saved")) return false;
    return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
  };
  d.h.confirm = [](const DialogText&) { return true; };
  d.h.app->menuDeleteEverything();
  ASSERT_TRUE(d.noticed());
  EXPECT_EQ(d.h.attention.notices[0].detail,
            goneSentence + signedOut +
                QStringLiteral(" Some files could not be removed yet; Quillon will try again at its next start."));
  EXPECT_EQ(QDir(d.dir + QStringLiteral("/.deleting")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Saved")});
}
