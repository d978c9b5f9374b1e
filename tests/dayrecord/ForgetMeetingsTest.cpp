/*
 * Tests how a forget reaches kept meeting notes and snapshots. A note is Markdown with a title, a
 * date line, an optional summary and a transcript of clocked lines. Meetings/index.jsonl lists
 * each note by day, span, title and file name. purgeMeetings takes a span and its forgotten lines,
 * drops the matching transcript lines from indexed notes whose span meets it, and puts a notice in
 * place of the summary. A note left with no lines is deleted along with its index row. noteKey,
 * noteLine and noteStamp give the text forms these matches use.
 */
#include "DayRecordFixture.h"
#include "core/JsonLines.h"
#include "platform/log/FakeLogSink.h"

#include <QDir>

namespace {
// Builds a note in the layout purgeMeetings reads: a heading, a date line, an optional summary,
// then "## Transcript" with blank lines between entries and a final newline.
QString note(const QString& title, const QString& dateLine, const QString& summary, const QStringList& lines) {
  return QStringLiteral("# ") + title + QStringLiteral("\n\n") + dateLine + QStringLiteral("\n\n") +
         (summary.isEmpty() ? QString() : summary + QStringLiteral("\n\n")) + QStringLiteral("## Transcript\n\n") +
         lines.join(QStringLiteral("\n\n")) + QStringLiteral("\n");
}

// One index row, with times truncated to whole seconds and written as strings. Arguments go in
// unescaped, so titles must not need JSON escaping.
QByteArray row(const char* day, double from, double to, const char* title, const char* noteName) {
  return QStringLiteral(R"({"day":"%1","from":"%2","to":"%3","title":"%4","note":"%5"})")
      .arg(QString::fromLatin1(day), QString::number(static_cast<qint64>(from)),
           QString::number(static_cast<qint64>(to)), QString::fromLatin1(title), QString::fromLatin1(noteName))
      .toUtf8();
}

// A DayLine of time, text and optional speaker, with the fourth field left empty.
DayLine line(double t, const char* text, std::optional<QString> who = std::nullopt) {
  return {t, QString::fromUtf8(text), std::move(who), std::nullopt};
}
}  // namespace

class ForgetMeetingsTest : public DayRecordTest {
 protected:
  void SetUp() override {
    DayRecordTest::SetUp();
    AppLog::setSink(&log);
    QDir().mkpath(meetings());
  }
  void TearDown() override {
    DayRecordTest::TearDown();
    AppLog::setSink(nullptr);
  }
  QString meetings() const { return root + QStringLiteral("/Meetings"); }
  QString notePath(const char* name) const { return meetings() + QLatin1Char('/') + QString::fromUtf8(name); }
  void writeNote(const char* name, const QString& text) { TestEnv::writeFile(notePath(name), text.toUtf8()); }
  QString readNote(const char* name) const { return QString::fromUtf8(TestEnv::readFile(notePath(name))); }

  FakeLogSink log;
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
};

TEST_F(ForgetMeetingsTest, ForgottenLinesLeaveTheNotesOfTheirDayOnly) {
  writeNote("2026-11-18 10-00am Standup.md",
            note(QStringLiteral("Standup"), QStringLiteral("Wednesday, November 18, 2026, 10am to 10:10am"),
                 QStringLiteral("We settled the second thing."),
                 {QStringLiteral("**10am** You: first thing"), QStringLiteral("**10:05am** You: second thing"),
                  QStringLiteral("**10:10am** Osric: third thing")}));
  writeNote("2026-11-18 11-00am Quick.md",
            note(QStringLiteral("Quick"), QStringLiteral("Wednesday, November 18, 2026, 11am to 11:01am"), QString(),
                 {QStringLiteral("**11am** all of it")}));
  const QString otherDay = note(QStringLiteral("Other"), QStringLiteral("Tuesday, November 17, 2026, 10:05am"), QString(),
                                {QStringLiteral("**10:05am** You: second thing")});
  writeNote("2026-11-17 10-05am Other.md", otherDay);
  // The unparseable "not a row" line must survive the index rewrite in its place. The 17th's row
  // spans ten-86100 to ten-86040, which is outside the forgotten span.
  const QByteArray index = row("2026-11-18", ten, ten + 600, "Standup", "2026-11-18 10-00am Standup.md") + "\n" +
                           row("2026-11-18", ten + 3600, ten + 3660, "Quick", "2026-11-18 11-00am Quick.md") + "\n" +
                           "not a row\n" +
                           row("2026-11-17", ten - 86100, ten - 86040, "Other", "2026-11-17 10-05am Other.md") + "\n";
  TestEnv::writeFile(meetings() + QStringLiteral("/index.jsonl"), index);

  // The speaker was renamed since the note was written: the words and the clock still match.
  DayMemory::purgeMeetings(root, ten + 300, ten + 3700,
                           {line(ten + 300, "second thing", QStringLiteral("Pat")), line(ten + 3600, "all of it")});

  // Standup loses its 10:05 line, and the notice replaces its summary. Quick loses its only line,
  // so the note and its index row go. The 17th's note, with the same words, stays byte for byte.
  EXPECT_EQ(readNote("2026-11-18 10-00am Standup.md"),
            QStringLiteral("# Standup\n\nWednesday, November 18, 2026, 10am to 10:10am\n\n"
                           "_Part of this conversation was forgotten on request; the transcript below is what remains._"
                           "\n\n## Transcript\n\n**10am** You: first thing\n\n**10:10am** Osric: third thing\n"));
  EXPECT_FALSE(QFileInfo::exists(notePath("2026-11-18 11-00am Quick.md")));
  EXPECT_EQ(readNote("2026-11-17 10-05am Other.md"), otherDay);
  EXPECT_EQ(TestEnv::readFile(meetings() + QStringLiteral("/index.jsonl")),
            row("2026-11-18", ten, ten + 600, "Standup", "2026-11-18 10-00am Standup.md") + "\nnot a row\n" +
                row("2026-11-17", ten - 86100, ten - 86040, "Other", "2026-11-17 10-05am Other.md") + "\n");
  EXPECT_TRUE(log.lines().contains(
      QStringLiteral("Quillon Forget: removed 1 lines from kept meeting 2026-11-18 10-00am Standup.md")));
  EXPECT_TRUE(log.lines().contains(QStringLiteral(
      "Quillon Forget: removed kept meeting 2026-11-18 11-00am Quick.md; every line in it was forgotten")));
}

TEST_F(ForgetMeetingsTest, AMeetingThatBeganTheDayBeforeIsFoundByItsIndexRow) {
  // The call starts at 23:30 on the 17th and its row runs an hour, into the 18th.
  const double late = utcAt(2026, 11, 17, 23, 30, 0);
  writeNote("2026-11-17 11-30pm Late call.md",
            note(QStringLiteral("Late call"), QStringLiteral("Tuesday, November 17, 2026, 11:30pm to 12:30am"), QString(),
                 {QStringLiteral("**11:30pm** good evening"), QStringLiteral("**12:10am** the secret"),
                  QStringLiteral("**12:20am** good night")}));
  TestEnv::writeFile(meetings() + QStringLiteral("/index.jsonl"),
                     row("2026-11-17", late, late + 3600, "Late call", "2026-11-17 11-30pm Late call.md") + "\n");

  // 00:10 on the 18th falls inside the row's span, even though the note is filed under the 17th.
  const double tenPast = utcAt(2026, 11, 18, 0, 10, 0);
  DayMemory::purgeMeetings(root, tenPast, tenPast + 300, {line(tenPast, "the secret")});

  const QString text = readNote("2026-11-17 11-30pm Late call.md");
  EXPECT_FALSE(text.contains(QStringLiteral("the secret")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("## Transcript\n\n**11:30pm** good evening\n\n**12:20am** good night\n")));
}

TEST(NoteLines, KeysIgnoreTheSpeakerButNotTheClock) {
  const ScopedZone zone("UTC");
  // A speaker name after the clock leaves the key unchanged, while a different clock changes it.
  EXPECT_EQ(DayMemory::noteKey(QStringLiteral("**4pm** Osric: hi")), DayMemory::noteKey(QStringLiteral("**4pm** hi")));
  EXPECT_NE(DayMemory::noteKey(QStringLiteral("**5pm** hi")), DayMemory::noteKey(QStringLiteral("**4pm** hi")));
  EXPECT_EQ(DayMemory::noteKey(QStringLiteral("Osric: hi")), QStringLiteral("Osric: hi"));  // no clock: its own key

  const double fivePastThree = utcAt(2026, 11, 18, 15, 5, 0);
  // Times print in 12-hour form, with minutes left out on the hour and the speaker, when present,
  // before the text.
  EXPECT_EQ(DayMemory::noteLine({fivePastThree, QStringLiteral("hi"), QStringLiteral("You"), std::nullopt}),
            QStringLiteral("**3:05pm** You: hi"));
  EXPECT_EQ(DayMemory::noteLine({utcAt(2026, 11, 18, 13, 0, 0), QStringLiteral("hi"), std::nullopt, std::nullopt}),
            QStringLiteral("**1pm** hi"));
  // Stamps always show minutes, joined by a hyphen, and drop seconds: 11:52:30 gives 11-52am.
  EXPECT_EQ(DayMemory::noteStamp(utcAt(2026, 11, 6, 11, 52, 30)), QStringLiteral("2026-11-06 11-52am"));
  EXPECT_EQ(DayMemory::noteStamp(utcAt(2026, 11, 6, 15, 0, 0)), QStringLiteral("2026-11-06 3-00pm"));
}

TEST_F(ForgetMeetingsTest, SnapshotsTakenInsideTheSpanGoWithTheirThumbnails) {
  const QString day = root + QStringLiteral("/Snapshots/2026-11-18/");
  // The digits after the dash are the time taken. 09:59:59 is before the span and stays; 10:00:00
  // is at its start and goes with its thumbnail. snapshots.jsonl stays.
  const QStringList names{QStringLiteral("01-095959.png"), QStringLiteral("01-095959-thumb.jpg"),
                          QStringLiteral("02-100000.png"), QStringLiteral("02-100000-thumb.jpg"),
                          QStringLiteral("snapshots.jsonl")};
  for (const QString& name : names) TestEnv::writeFile(day + name, "x");

  DayMemory::removeSnapshots(root, ten, ten + 300);

  EXPECT_EQ(QDir(day).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("01-095959-thumb.jpg"), QStringLiteral("01-095959.png"),
                         QStringLiteral("snapshots.jsonl")}));
}
