// Delete everything on a private root and support folder: what goes, what
// stays, memory, the forgotten span that outlives a restart, and entries
// that cannot be removed at once.
#include "DayRecordFixture.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// Lists files, folders and hidden entries, without . and .., sorted by name, so that tests can
// compare exact lists.
QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class DeleteEverything : public DayRecordTest {
 protected:
  // Writes a one-byte file for each kind of entry the root can hold, including three root-level
  // segments and a raw session head. The first test below shows which of these survive a delete.
  void fill() {
    for (const char* f : {"Transcripts/2026-11-18.jsonl", "Remember/2026-11-18.jsonl", "Daily/2026-11-18.md",
                          "Meetings/index.jsonl", "Saved/2026-11-18_09-00-00+0000.aac", "Split/a.aac",
                          "Snapshots/2026-11-18/slide.png", ".organized/a.aac.json", "Exports/a.pdf", ".quiet/a",
                          ".trash/old.md", "Plaud/imported.json", ".timeline/page.html", "diary.json", "Diary.html",
                          "2026-11-18_09-00-00+0000.aac", "2026-11-18_09-15-00+0000.aac", "2026-11-18_09-30-00+0000.aac",
                          ".quillon-head-1794992400000-4242.pcm"})
      TestEnv::writeFile(root + QLatin1Char('/') + QString::fromLatin1(f), "x");
    // Two live-call folders under liveCallsDir, one of today and one of the day before; the first
    // test expects only the earlier one to remain.
    for (const char* f : {"2026-11-18 000000 Always On/live.ndjson", "2026-11-17 140000 Call/live.ndjson"})
      TestEnv::writeFile(memory->liveCallsDir + QLatin1Char('/') + QString::fromLatin1(f), "x");
  }
  // Runs the delete; the answer of `done`, which must come once.
  std::optional<bool> deleteAll(DayMemory& m) {
    // Counting the calls, rather than only setting a flag, lets a second answer from done show up
    // as a failure.
    int calls = 0;
    bool clean = false;
    m.deleteEverythingLocal(nullptr, [&](bool c) {
      ++calls;
      clean = c;
    });
    EXPECT_TRUE(TestEnv::waitFor([&] { return calls > 0; }, 20000));
    // Returns the flag only when done ran exactly once. Zero or two calls give nullopt, which
    // fails any ASSERT_EQ against true or false.
    return calls == 1 ? std::optional<bool>(clean) : std::nullopt;
  }
};
}  // namespace

TEST_F(DeleteEverything, OnlyTheTrashAndUnlistedEntriesRemainAndMemoryStartsOver) {
  fill();
  // A spoken line and an open off-record stretch give the delete memory state to clear. The hooks
  // below count forgets and recorder stops.
  memory->ingest(QStringLiteral("said before the delete"), clock.now() - 5, QStringLiteral("You"), false);
  memory->goOffRecord(clock.now() - 2);
  int forgets = 0, stops = 0;
  memory->onForget = [&](double, double) { ++forgets; };
  memory->isRecording = [] { return true; };
  memory->stopRecorder = [&] { ++stops; };
  memory->flushIO();

  // At the root only .timeline, .trash, Plaud and a Transcripts folder holding forgotten.jsonl
  // remain. Of the live calls, only yesterday's folder stays.
  ASSERT_EQ(deleteAll(*memory), true);
  EXPECT_EQ(entriesOf(root), (QStringList{QStringLiteral(".timeline"), QStringLiteral(".trash"), QStringLiteral("Plaud"),
                                          QStringLiteral("Transcripts")}));
  EXPECT_EQ(entriesOf(root + QStringLiteral("/Transcripts")), QStringList{QStringLiteral("forgotten.jsonl")});
  EXPECT_EQ(entriesOf(memory->liveCallsDir), QStringList{QStringLiteral("2026-11-17 140000 Call")});

  EXPECT_TRUE(memory->pending.empty() && memory->recentLines.empty() && memory->todayNotes.empty());
  EXPECT_FALSE(memory->offRecordSince);
  EXPECT_EQ(forgets, 0) << "off the record ends without a forget";
  EXPECT_EQ(stops, 1);
  // The last forgotten span runs from 0 to the delete's moment, so anything stamped earlier is
  // withheld from then on.
  EXPECT_EQ(memory->forgotten.back(), (DayMemory::Span{0, clock.now()}));
}

TEST_F(DeleteEverything, ARecoveredLineFromBeforeTheDeleteIsWithheldAfterARestart) {
  const double deletedAt = clock.now();
  ASSERT_EQ(deleteAll(*memory), true);
  memory.reset();

  // Two minutes later, a new DayMemory on the same root and support folder stands in for the next
  // launch.
  clock.advance(120);
  DayMemory again(clock);
  again.setSupportDir(support);
  again.setRoot(root);
  std::optional<int> kept;
  bool answered = false;
  // Each recovered entry pairs a line with a time two seconds before it. Only the line from after
  // deletedAt can be kept, so kept is 1 of 2.
  again.addRecovered({{{deletedAt - 600, QStringLiteral("from before"), std::nullopt, std::nullopt}, deletedAt - 602},
                      {{deletedAt + 60, QStringLiteral("from after"), std::nullopt, std::nullopt}, deletedAt + 58}},
                     root, [&](std::optional<int> n) {
                       kept = n;
                       answered = true;
                     });
  ASSERT_TRUE(TestEnv::waitFor([&] { return answered; }));
  again.flushIO();
  EXPECT_EQ(kept, 1);
  const auto lines = DayMemory::readDayFile(dayFile(QStringLiteral("2026-11-18")));
  ASSERT_TRUE(lines && lines->size() == 1);
  EXPECT_EQ(lines->front().text, QStringLiteral("from after"));
}

TEST_F(DeleteEverything, AnEntryThatCannotBeRemovedWaitsInDeletingUntilTheNextLaunch) {
  fill();
  // Fails for any entry named Saved; removes other folders recursively and other files one at a
  // time.
  memory->removeTree = [](const QString& path) {
    if (QFileInfo(path).fileName() == QStringLiteral("Saved")) return false;
    return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
  };
  // A failed removal makes the delete answer false. Saved is moved into .deleting instead of
  // staying at the root, and the trash is untouched.
  ASSERT_EQ(deleteAll(*memory), false);
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Saved")));
  EXPECT_EQ(entriesOf(root + QStringLiteral("/.deleting")), QStringList{QStringLiteral("Saved")});
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.deleting/Saved/2026-11-18_09-00-00+0000.aac")));
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.trash/old.md")));
  memory.reset();

  // Setting the root on a new DayMemory and flushing its work clears what waited in .deleting.
  DayMemory next(clock);
  next.setSupportDir(support);
  next.setRoot(root);
  next.flushIO();
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.deleting")));
}
