// The meetings index as its readers see it, and the taking back of a keep
// that came from the iPhone.
#include "core/Json.h"
#include "dayrecord/DayMemory.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// 16:52 UTC, which is 11:52am in the zone the retract test sets. That is why the notes below are
// named "11-52am".
const double indexedAt1152 = static_cast<double>(QDateTime(QDate(2026, 11, 6), QTime(16, 52), QTimeZone::utc()).toSecsSinceEpoch());

// Path of the meetings index under a record root.
QString indexOf(const QString& root) { return root + QStringLiteral("/Meetings/index.jsonl"); }
}  // namespace

// A missing index gives an empty list, blank lines are skipped, and from and to may be strings or
// numbers. An unparseable line, a from after its to, a missing to or bytes that are not UTF-8 turn
// the whole answer into nullopt rather than a partial list.
TEST(KeptMeetingSpans, AnyDoubtfulRowMakesTheWholeAnswerNothing) {
  struct Case {
    const char* name;
    QByteArray index;  // null: no index file
    std::optional<std::vector<DayMemory::Span>> spans;
  };
  using Spans = std::vector<DayMemory::Span>;
  const Case cases[] = {
      {"absent", QByteArray(), Spans{}},
      {"string and number", "{\"from\":\"100\",\"to\":\"200\"}\n \t\n{\"from\":300.5,\"to\":400}\n", Spans{{100, 200}, {300.5, 400}}},
      {"a line that is not JSON", "{\"from\":\"100\",\"to\":\"200\"}\n{\"from\":\"3\n", std::nullopt},
      {"from after to", "{\"from\":\"300\",\"to\":\"200\"}\n", std::nullopt},
      {"no to", "{\"from\":\"300\"}\n", std::nullopt},
      {"not UTF-8", "{\"from\":\"1\",\"to\":\"2\",\"title\":\"\xff\"}\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const QString root = TestEnv::freshDir(QStringLiteral("rec"));
    // A null QByteArray marks the case with no index file; an empty one would still create the
    // file.
    if (!c.index.isNull()) TestEnv::writeFile(indexOf(root), c.index);
    EXPECT_EQ(DayMemory::keptMeetingSpans(root), c.spans) << c.name;
  }
}

// keptMeetings keeps the rows of the asked day, skips the bad line, reads numeric from and to, and
// names an untitled row "Meeting". keptMeetingStarts returns only the row whose from and to are
// both strings, so here only 100.
TEST(KeptMeetingReaders, TakeStringsOrNumbersAndStartsOnlyAllStringRows) {
  const QString root = TestEnv::freshDir(QStringLiteral("rec"));
  TestEnv::writeFile(indexOf(root), "{\"day\":\"2026-11-06\",\"from\":\"100\",\"to\":\"200\",\"title\":\"A\"}\n"
                                    "{\"day\":\"2026-11-06\",\"from\":300,\"to\":400}\n"
                                    "not json\n"
                                    "{\"day\":\"2026-11-07\",\"from\":\"500\",\"to\":\"600\",\"title\":\"B\"}\n");
  const auto meetings = DayMemory::keptMeetings(root, QStringLiteral("2026-11-06"));
  ASSERT_EQ(meetings.size(), 2u);
  EXPECT_EQ(meetings[0].title, QStringLiteral("A"));
  EXPECT_EQ(meetings[1].from, 300);
  EXPECT_EQ(meetings[1].title, QStringLiteral("Meeting"));
  EXPECT_EQ(DayMemory::keptMeetingStarts(root, QStringLiteral("2026-11-06")), std::vector<qint64>{100});
}

// The start 1793000000.75 drops its fraction to 1793000000. Only a row whose from is exactly that
// string goes; a numeric from, another second, no from, or a line that is not JSON all stay.
TEST(IndexRowRule, ARowGoesOnlyWhenItsFromStringIsTheStartsWholeSecond) {
  const double start = 1793000000.75;
  struct Case {
    QByteArray row;
    bool stays;
  };
  const Case cases[] = {
      {"{\"from\":\"1793000000\",\"to\":\"1793000070\"}", false},  // the fraction is dropped
      {"{\"from\":\"1793000001\",\"to\":\"1793000070\"}", true},
      {"{\"from\":1793000000,\"to\":\"1793000070\"}", true},  // a number is not the keep's row
      {"{\"to\":\"1793000070\"}", true},
      {"not json", true},
  };
  for (const Case& c : cases) EXPECT_EQ(DayMemory::indexRowStays(c.row, start), c.stays) << c.row.constData();
}

// A note for the start's minute without the phone marker line takes back nothing. Once a note with
// that marker exists, it and the clip named by segmentName of the start are moved to .trash. The
// index row whose from is the start's whole second is removed, and the moved names are returned,
// note first.
TEST(RetractIPhoneKeep, TheNoteClipAndRowGoOnlyForAKeepFromTheIPhone) {
  TestEnv::ScopedZone zone("America/New_York");
  const QString root = TestEnv::freshDir(QStringLiteral("rec"));
  const QString meetings = root + QStringLiteral("/Meetings/");
  const QString clip = DayMemory::segmentName(indexedAt1152) + QStringLiteral(".aac");
  const QString other = DayMemory::segmentName(indexedAt1152 + 600) + QStringLiteral(".aac");
  TestEnv::writeFile(root + QStringLiteral("/Saved/") + clip, "clip");
  TestEnv::writeFile(root + QStringLiteral("/Saved/") + other, "other");
  const QByteArray rows = "{\"day\":\"2026-11-06\",\"from\":\"" + QByteArray::number(static_cast<qint64>(indexedAt1152)) +
                          "\",\"to\":\"1\"}\n{\"day\":\"2026-11-06\",\"from\":\"" +
                          QByteArray::number(static_cast<qint64>(indexedAt1152) + 600) + "\",\"to\":\"2\"}\n";
  TestEnv::writeFile(indexOf(root), rows);

  // A keep made here at the same minute: nothing is taken back.
  TestEnv::writeFile(meetings + QStringLiteral("2026-11-06 11-52am Call.md"), "# Call\n\nSummary.\n");
  // ten + 0.4 s drops its fraction, so it names the same whole second as the first row.
  EXPECT_TRUE(DayMemory::retractIPhoneKeep(indexedAt1152 + 0.4, root).isEmpty());
  EXPECT_EQ(TestEnv::readFile(indexOf(root)), rows);
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Saved/") + clip));

  TestEnv::writeFile(meetings + QStringLiteral("2026-11-06 11-52am Moment.md"), "# Moment\n\nKept on iPhone (button).\n");
  EXPECT_EQ(DayMemory::retractIPhoneKeep(indexedAt1152 + 0.4, root),
            (QStringList{QStringLiteral("2026-11-06 11-52am Moment.md"), clip}));
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.trash/2026-11-06 11-52am Moment.md")));
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.trash/") + clip));
  EXPECT_TRUE(QFileInfo::exists(meetings + QStringLiteral("2026-11-06 11-52am Call.md")));
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Saved/") + other));
  // Only the first row goes; the second, 600 s later, stays with its clip.
  EXPECT_EQ(TestEnv::readFile(indexOf(root)), rows.mid(rows.indexOf('\n') + 1));
}
