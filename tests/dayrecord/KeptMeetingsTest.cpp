// Kept meetings with the real ffmpeg on generated segments: the clip, the
// note's exact layout and name, the index row, repeats and failures.
#include "ToneFiles.h"
#include "core/Json.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

namespace {
// 2026-11-06 11:52am in New York (EST).
const double at1152 = static_cast<double>(QDateTime(QDate(2026, 11, 6), QTime(16, 52), QTimeZone::utc()).toSecsSinceEpoch());

// Each test gets its own time zone and a fresh root. The helpers list the notes, the non-empty
// index rows and the saved clips.
class KeptMeetings : public ::testing::Test {
 protected:
  // By default this is a 70 s conversation from 11:52am, with lines at +5 s and +65 s. The second
  // line has no speaker, so the note prints it without a name.
  DayConversation conversation(const QString& title, double from = at1152, double length = 70) const {
    return {from, from, from + length,
            {{from + 5, QStringLiteral("Hello there"), QStringLiteral("You"), std::nullopt},
             {from + 65, QStringLiteral("Bye"), std::nullopt, std::nullopt}},
            title, QStringLiteral("A short test call."), true};
  }
  QStringList notes() const { return QDir(root + QStringLiteral("/Meetings")).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name); }
  // Empty pieces are dropped so that the trailing newline is not counted as a row.
  QList<QByteArray> rows() const {
    QList<QByteArray> lines = TestEnv::readFile(root + QStringLiteral("/Meetings/index.jsonl")).split('\n');
    lines.removeAll(QByteArray());
    return lines;
  }
  QStringList clips() const { return QDir(root + QStringLiteral("/Saved")).entryList({QStringLiteral("*.aac")}, QDir::Files); }

  TestEnv::ScopedZone zone{"America/New_York"};
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
};
}  // namespace

// Two 60 s segments, one starting 30 s before the keep and one 30 s after, together cover the 70 s
// clip, so it is cut across both. The clip is named by the start with its −0500 offset. The row's
// keys come out in alphabetical order, with from and to as whole-second strings.
TEST_F(KeptMeetings, ASeventySecondKeepAcrossTwoSegmentsGivesClipNoteAndOneRow) {
  ToneFiles::segment(root, at1152 - 30, 60);
  ToneFiles::segment(root, at1152 + 30, 60);
  ASSERT_TRUE(DayMemory::keepAsMeeting(conversation(QStringLiteral("TEST")), root, std::nullopt, std::nullopt))
      << DayMemory::takeKeepFailure().value_or(QString()).toStdString();

  const QString clip = root + QStringLiteral("/Saved/2026-11-06_11-52-00-0500.aac");
  ASSERT_TRUE(QFileInfo::exists(clip));
  // The cut clip's length must be within 0.1 s of the 70 s asked.
  EXPECT_NEAR(DayMemory::ffprobeDuration(clip).value_or(0), 70, 0.1);
  EXPECT_EQ(TestEnv::readFile(root + QStringLiteral("/Meetings/2026-11-06 11-52am TEST.md")),
            QByteArray("# TEST\n\nFriday, November 6, 2026, 11:52am to 11:53am\n\nA short test call.\n\n"
                       "## Transcript\n\n**11:52am** You: Hello there\n\n**11:53am** Bye\n"));
  const QByteArray from = QByteArray::number(static_cast<qint64>(at1152));
  ASSERT_EQ(rows().size(), 1);
  EXPECT_EQ(rows()[0], "{\"day\":\"2026-11-06\",\"from\":\"" + from + "\",\"note\":\"2026-11-06 11-52am TEST.md\","
                       "\"title\":\"TEST\",\"to\":\"" + QByteArray::number(static_cast<qint64>(at1152) + 70) + "\"}");

  // The same keep again: true, the clip untouched, still one row.
  const timespec before = ToneFiles::modified(clip);
  ASSERT_TRUE(DayMemory::keepAsMeeting(conversation(QStringLiteral("TEST")), root, std::nullopt, QStringLiteral("call")));
  const timespec after = ToneFiles::modified(clip);
  EXPECT_EQ(before.tv_sec, after.tv_sec);
  EXPECT_EQ(before.tv_nsec, after.tv_nsec);
  EXPECT_EQ(rows().size(), 1);
  EXPECT_EQ(DayMemory::keptMeetingStarts(root, QStringLiteral("2026-11-06")), std::vector<qint64>{static_cast<qint64>(at1152)});
}

// In the file name, '/', '\' and ':' each become '-', a title is cut to 60 characters, and an
// empty title leaves "3-07pm .md". The note's heading and the row keep the full title. A kind key
// is written only when it is non-empty, and every value in the row is a string.
TEST_F(KeptMeetings, TitlesFollowTheNameRulesAndAKindIsWrittenOnlyWhenGiven) {
  const QString seventy = QString(70, QLatin1Char('x'));
  struct Case {
    QString title;
    std::optional<QString> kind;
    QString note;
  };
  const Case cases[] = {
      {QStringLiteral("Q3/Q4: plan\\review"), QStringLiteral("call"), QStringLiteral("2026-11-06 3-05pm Q3-Q4- plan-review.md")},
      {seventy, std::nullopt, QStringLiteral("2026-11-06 3-06pm ") + QString(60, QLatin1Char('x')) + QStringLiteral(".md")},
      {QString(), QString(), QStringLiteral("2026-11-06 3-07pm .md")},
  };
  // 11:52am plus 3 h 13 min; each case moves on 60 s, so every note gets its own minute.
  double from = at1152 + 3 * 3600 + 13 * 60;  // 3:05pm
  for (const Case& c : cases) {
    // No segment overlaps: the keep still writes its note and row, and no clip.
    ASSERT_TRUE(DayMemory::keepAsMeeting(conversation(c.title, from), root, std::nullopt, c.kind));
    const QByteArray note = TestEnv::readFile(root + QStringLiteral("/Meetings/") + c.note);
    EXPECT_TRUE(note.startsWith("# " + c.title.toUtf8() + "\n\n")) << c.note.toStdString();
    const auto row = Json::decodeObject(rows().last());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value(QStringLiteral("title")).toString(), c.title);
    EXPECT_EQ(row->value(QStringLiteral("note")).toString(), c.note);
    EXPECT_EQ(row->contains(QStringLiteral("kind")), c.kind && !c.kind->isEmpty()) << c.note.toStdString();
    for (auto it = row->constBegin(); it != row->constEnd(); ++it) EXPECT_TRUE(it.value().isString());
    from += 60;
  }
  EXPECT_TRUE(clips().isEmpty());
}

// A 4096-byte file of junk is named as a segment from 10 s before the start, with its modification
// time set 50 s after it. The keep fails, leaves no note and no row, and its reason can be taken
// only once.
TEST_F(KeptMeetings, AnUnreadableSegmentFailsTheKeepWithItsReason) {
  const QString bad = root + QLatin1Char('/') + DayMemory::segmentName(at1152 - 10) + QStringLiteral(".aac");
  TestEnv::writeFile(bad, QByteArray(4096, 'A'));
  ToneFiles::setModified(bad, at1152 + 50);
  EXPECT_FALSE(DayMemory::keepAsMeeting(conversation(QStringLiteral("TEST")), root, std::nullopt, std::nullopt));
  EXPECT_TRUE(DayMemory::takeKeepFailure().value_or(QString()).startsWith(QStringLiteral("ffmpeg could not cut ")));
  EXPECT_FALSE(DayMemory::takeKeepFailure());
  EXPECT_TRUE(notes().isEmpty());
  EXPECT_TRUE(rows().isEmpty());
}

// The second keep in the same minute with the same title gets " (2)". Its retry rewrites that note
// instead of adding a third, so there are two notes and two rows.
TEST_F(KeptMeetings, TwoKeepsOfTheSameMinuteAndTitleKeepTwoNotes) {
  ASSERT_TRUE(DayMemory::keepAsMeeting(conversation(QStringLiteral("Standup"), at1152), root, std::nullopt, std::nullopt));
  DayConversation second = conversation(QStringLiteral("Standup"), at1152 + 30);
  second.summary = QStringLiteral("The second one.");
  ASSERT_TRUE(DayMemory::keepAsMeeting(second, root, std::nullopt, std::nullopt));
  // A retry of the second finds its own row and rewrites its own note.
  ASSERT_TRUE(DayMemory::keepAsMeeting(second, root, std::nullopt, std::nullopt));

  EXPECT_EQ(notes(), (QStringList{QStringLiteral("2026-11-06 11-52am Standup (2).md"), QStringLiteral("2026-11-06 11-52am Standup.md")}));
  EXPECT_FALSE(TestEnv::readFile(root + QStringLiteral("/Meetings/2026-11-06 11-52am Standup.md")).contains("The second one."));
  EXPECT_TRUE(TestEnv::readFile(root + QStringLiteral("/Meetings/2026-11-06 11-52am Standup (2).md")).contains("The second one."));
  ASSERT_EQ(rows().size(), 2);
  EXPECT_EQ(Json::decodeObject(rows()[1])->value(QStringLiteral("note")).toString(), QStringLiteral("2026-11-06 11-52am Standup (2).md"));
}

// The imported file is copied under the start's name with a lower-case extension. A second keep of
// the same start does not copy again, so the content stays "first". A missing import fails with
// its reason.
TEST_F(KeptMeetings, AnImportedRecordingIsCopiedOnce) {
  const QString imported = TestEnv::freshDir(QStringLiteral("import")) + QStringLiteral("/Call.M4A");
  TestEnv::writeFile(imported, "first");
  ASSERT_TRUE(DayMemory::keepAsMeeting(conversation(QStringLiteral("Import")), root, imported, std::nullopt));
  TestEnv::writeFile(imported, "second");
  ASSERT_TRUE(DayMemory::keepAsMeeting(conversation(QStringLiteral("Import")), root, imported, std::nullopt));
  EXPECT_EQ(TestEnv::readFile(root + QStringLiteral("/Saved/2026-11-06_11-52-00-0500.m4a")), "first");
  EXPECT_FALSE(DayMemory::keepAsMeeting(conversation(QStringLiteral("Gone"), at1152 + 600), root,
                                        imported + QStringLiteral(".missing"), std::nullopt));
  EXPECT_TRUE(DayMemory::takeKeepFailure().value_or(QString()).startsWith(QStringLiteral("copying the imported audio: ")));
}

// Each thread takes back only the failure it noted itself, and the main thread, having noted none,
// gets nothing.
TEST(KeepFailure, EachThreadTakesItsOwnReasonOnce) {
  QString first, second;
  std::thread a([&] {
    DayMemory::noteKeepFailure(QStringLiteral("one"));
    first = DayMemory::takeKeepFailure().value_or(QString());
  });
  std::thread b([&] {
    DayMemory::noteKeepFailure(QStringLiteral("two"));
    second = DayMemory::takeKeepFailure().value_or(QString());
  });
  a.join();
  b.join();
  EXPECT_EQ(first, QStringLiteral("one"));
  EXPECT_EQ(second, QStringLiteral("two"));
  EXPECT_FALSE(DayMemory::takeKeepFailure());
}
