/*
 * Tests updateMeetingNote, which asks the engine script for a Markdown rendering and splices it
 * into the matching note under the root's Meetings folder. The fixture writes an engine that
 * prints whatever md.txt holds. It installs a Context whose noteIO hook counts each job and passes
 * it to a DayMemory queue. update() writes a note and a rendering, runs one update and reads the
 * note back. The cases cover where the rendering lands, which note name, minute and key are
 * matched, how the index settles two notes in the same minute, and a write that fails on a full or
 * read-only disk.
 */
#include "dayrecord/DayMemory.h"
#include "docs/DocContext.h"
#include "docs/MeetingNote.h"
#include "support/TestEnv.h"
#include "support/TinyDisk.h"

#include <QDir>
#include <atomic>
#include <gtest/gtest.h>

#include "DocKey.h"

using namespace ConversationDocs;

namespace {
constexpr qint64 start = 1772651730;  // 2026-03-04 2:15:30pm in New York
using DocTests::convKey;
// The one note name the update should match: start's local minute in 12-hour form with lower-case
// am/pm, then a title. The second test shows that upper-case PM or the next minute is not matched.
const QString noteName = QStringLiteral("2026-03-04 2-15pm Title.md");

// The engine's --md answer is whatever md.txt beside it holds; the note is
// rewritten through a real day record's file queue.
class MeetingNote : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(root + QStringLiteral("/Meetings"));
    TestEnv::writeFile(engine + QStringLiteral("/conversation_doc.py"),
                       "import json, os, sys\n"
                       "here = os.path.dirname(os.path.abspath(__file__))\n"
                       "print(json.dumps({'ok': True, 'md': open(os.path.join(here, 'md.txt')).read()}))\n");
    Context c;
    // Every note write is counted and then run through the day record's file queue, so queued
    // shows that the update used the queue and did not write on its own.
    c.noteIO = [this](std::function<void()> job) {
      ++queued;
      memory.onIO(std::move(job));
    };
    // setContext installs the hook for every later call. TearDown puts back an empty Context so no
    // later test calls a lambda that captures this destroyed fixture.
    setContext(c);
  }
  void TearDown() override { setContext({}); }

  // The note is read straight after updateMeetingNote returns, so these tests rely on the queued
  // write being finished by then.
  QString update(const QString& note, const QString& rendering, const QString& name = noteName,
                 const QString& k = convKey) {
    const QString path = root + QStringLiteral("/Meetings/") + name;
    TestEnv::writeFile(path, note.toUtf8());
    TestEnv::writeFile(engine + QStringLiteral("/md.txt"), rendering.toUtf8());
    updateMeetingNote(k, root, engine);
    return QString::fromUtf8(TestEnv::readFile(path));
  }

  // Pins the local zone so start falls in the same minute that noteName spells, whatever the
  // host's zone.
  TestEnv::ScopedZone zone{"America/New_York"};
  DayMemory memory;
  std::atomic<int> queued{0};
  // Each fixture gets fresh directories, so notes and md.txt from one test never reach another.
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
  QString engine = TestEnv::freshDir(QStringLiteral("engine"));
};
}  // namespace

TEST_F(MeetingNote, TheRenderingReplacesAnEarlierOneBeforeTheRawTranscript) {
  const QString notes = QStringLiteral("## Notes\nN\n## Clean transcript\nC\n");
  struct Case {
    QString note, rendering, after;
  };
  // Each row gives the note before, the rendering and the note after. An earlier Notes or Clean
  // transcript block, even one spanning several lines, is replaced. A Notes heading after the raw
  // transcript stays. A "## Transcript" heading with no blank line after it, a rendering with its
  // own transcript heading, or an empty rendering leaves the note as it was.
  const Case cases[] = {
      {"T\nS\n## Transcript\n\nraw", notes, "T\nS\n" + notes + "## Transcript\n\nraw"},
      {"T\nS\n## Notes\nold\n## Clean transcript\nold\n## Transcript\n\nraw", "## Notes\nM\n",
       "T\nS\n## Notes\nM\n## Transcript\n\nraw"},
      {"T\n## Clean transcript\nold\nmore\n## Transcript\n\nraw", "## Notes\nN\n", "T\n## Notes\nN\n## Transcript\n\nraw"},
      {"T\n## Transcript\n\nraw\n## Notes\nlater\n", notes, "T\n" + notes + "## Transcript\n\nraw\n## Notes\nlater\n"},
      {"T\n## Transcript\nno blank line", notes, "T\n## Transcript\nno blank line"},
      // A rendering with its own raw-transcript heading would be copied again at every update.
      {"T\n## Transcript\n\nraw", "## Notes\nN\n## Transcript\n\nx", "T\n## Transcript\n\nraw"},
      {"T\n## Transcript\n\nraw", "", "T\n## Transcript\n\nraw"},
  };
  // The note text goes into the failure message so a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(update(c.note, c.rendering), c.after) << c.note.toStdString();
  EXPECT_GT(queued.load(), 0);

  // Twice over: one copy, the newer.
  const QString once = update(QStringLiteral("T\nS\n## Transcript\n\nraw"), QStringLiteral("## Notes\nN\n"));
  // A second update with only md.txt changed: the first rendering must be swapped out, not kept
  // beside the newer one.
  TestEnv::writeFile(engine + QStringLiteral("/md.txt"), "## Notes\nNewer\n");
  updateMeetingNote(convKey, root, engine);
  EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(root + QStringLiteral("/Meetings/") + noteName)),
            QStringLiteral("T\nS\n## Notes\nNewer\n## Transcript\n\nraw"));
}

TEST_F(MeetingNote, OnlyTheMinutesOwnNoteIsTouched) {
  const QString raw = QStringLiteral("T\n## Transcript\n\nraw");
  const QString rendering = QStringLiteral("## Notes\nN\n");
  // Upper-case PM, a minute later, and a key for another conversation each leave the note
  // unchanged.
  EXPECT_EQ(update(raw, rendering, QStringLiteral("2026-03-04 2-15PM Title.md")), raw);
  EXPECT_EQ(update(raw, rendering, QStringLiteral("2026-03-04 2-16pm Title.md")), raw);
  EXPECT_EQ(update(raw, rendering, noteName, QStringLiteral("conv-2026-03-04-x")), raw);
}

// Two meetings kept in the same minute: the index row that names a note and
// spans the start decides; without one neither note changes.
TEST_F(MeetingNote, SameMinuteNotesFollowTheIndex) {
  const QString raw = QStringLiteral("T\n## Transcript\n\nraw");
  const QString first = root + QStringLiteral("/Meetings/2026-03-04 2-15pm Budget.md");
  const QString second = root + QStringLiteral("/Meetings/2026-03-04 2-15pm Standup.md");
  TestEnv::writeFile(first, raw.toUtf8());
  TestEnv::writeFile(second, raw.toUtf8());
  TestEnv::writeFile(engine + QStringLiteral("/md.txt"), "## Notes\nN\n");

  // Without an index, two notes share the start's minute and neither is rewritten.
  updateMeetingNote(convKey, root, engine);
  EXPECT_EQ(TestEnv::readFile(first), raw.toUtf8());
  EXPECT_EQ(TestEnv::readFile(second), raw.toUtf8());

  // start is 1772651730. The Budget row runs from 1772651700 to 1772651720 and ends 10 seconds too
  // early. The Standup row runs from 1772651725 to 1772653000 and contains it, so only Standup is
  // updated.
  TestEnv::writeFile(root + QStringLiteral("/Meetings/index.jsonl"),
                     "{\"day\":\"2026-03-04\",\"from\":\"1772651700\",\"to\":\"1772651720\",\"note\":\"2026-03-04 2-15pm Budget.md\"}\n"
                     "{\"day\":\"2026-03-04\",\"from\":\"1772651725\",\"to\":\"1772653000\",\"note\":\"2026-03-04 2-15pm Standup.md\"}\n");
  updateMeetingNote(convKey, root, engine);
  EXPECT_EQ(TestEnv::readFile(first), raw.toUtf8());
  EXPECT_EQ(TestEnv::readFile(second), QByteArray("T\n## Notes\nN\n## Transcript\n\nraw"));
}

TEST_F(MeetingNote, AFailedWriteLeavesTheOldNote) {
  TinyDisk disk;
  const QString diskRoot = disk.path();
  QDir().mkpath(diskRoot + QStringLiteral("/Meetings"));
  const QString path = diskRoot + QStringLiteral("/Meetings/") + noteName;
  TestEnv::writeFile(path, "T\n## Transcript\n\nraw");
  // A rendering of more than 4000 bytes, so the rewritten note needs more room than the small disk
  // gives.
  TestEnv::writeFile(engine + QStringLiteral("/md.txt"), QByteArray("## Notes\n") + QByteArray(4000, 'n') + "\n");
  // The disk is made read-only where that works, and otherwise filled, so the write is sure to
  // fail.
  if (!disk.makeReadOnly()) disk.fill();
  updateMeetingNote(convKey, diskRoot, engine);
  // Write access and free space come back before the checks so the note can be read and the
  // directory cleaned up.
  disk.makeWritable();
  disk.makeRoom();
  EXPECT_EQ(TestEnv::readFile(path), QByteArray("T\n## Transcript\n\nraw"));
  // Exactly one file remains: the failed write left no temporary or partial file behind.
  EXPECT_EQ(QDir(diskRoot + QStringLiteral("/Meetings")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
