/*
 * Feeds recovered phrases into the day memory through `addRecovered`, then reads back the day
 * file, the live feed, the transcript and the in-memory lists to see where each phrase landed.
 * Every phrase is spoken by "Other side" and has source "recovered". The `add` helper queues the
 * call, flushes IO and waits for the completion callback. It returns the count the callback
 * reported, or nullopt when the callback reported no count. The cases cover placement among
 * existing lines, phrases held back by forgotten, off-record and confidential spans, dictation,
 * repeats, failures, a call across midnight and an empty batch.
 */
#include "DayRecordFixture.h"
#include "core/JsonLines.h"
#include "dayrecord/Confidential.h"

#include <QDir>

namespace {
const std::optional<QString> otherSide = QStringLiteral("Other side");
const std::optional<QString> recoveredSrc = QStringLiteral("recovered");

// The line carries `t` as its own time, and `from` goes alongside as the time the phrase began;
// the withheld cases show that `from` also decides whether a phrase falls under a span.
DayMemory::Recovered phrase(double from, double t, const char* text) {
  return {{t, QString::fromUtf8(text), otherSide, recoveredSrc}, from};
}
}  // namespace

class RecoveredTest : public DayRecordTest {
 protected:
  // The answer `done` gave; fails the test unless it came exactly once.
  std::optional<int> add(std::vector<DayMemory::Recovered> items, const QString& at = {}) {
    int calls = 0;
    std::optional<int> answer;
    // An empty `at` means the fixture's own root.
    memory->addRecovered(std::move(items), at.isEmpty() ? root : at, [&](std::optional<int> n) {
      ++calls;
      answer = n;
    });
    memory->flushIO();
    EXPECT_TRUE(TestEnv::waitFor([&] { return calls > 0; }));
    // Polling a condition that never holds for 50 ms gives a late second callback time to arrive,
    // so the count check below can catch it.
    TestEnv::waitFor([] { return false; }, 50);
    EXPECT_EQ(calls, 1);
    return answer;
  }
  QStringList texts(const QString& day) const {
    QStringList out;
    for (const DayLine& l : linesOf(day)) out << l.text;
    return out;
  }
  QStringList liveTexts(const QString& day) const {
    QStringList out;
    // Live rows carry a speaker prefix in "line", for example "THEM: the missed words".
    for (const QJsonObject& row : JsonLines::read(memory->liveFile(day))) out << row.value(QStringLiteral("line")).toString();
    return out;
  }

  const QString day = QStringLiteral("2026-11-18");
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
};

TEST_F(RecoveredTest, AMissedPhraseJoinsTheDayAtItsOwnTime) {
  // The clock is set past every line, so none of them counts as the future.
  clock.setNow(ten + 60);
  memory->ingest(QStringLiteral("before"), ten + 10, QStringLiteral("You"), false);
  memory->ingest(QStringLiteral("after"), ten + 30, QStringLiteral("You"), false);
  // Clearing the pending batch lets the checks below see only what the recovered phrase added.
  memory->pending.clear();
  memory->pendingChars = 0;

  EXPECT_EQ(add({phrase(ten + 18, ten + 20, "the missed words")}), 1);

  const std::vector<DayLine> lines = linesOf(day);
  // The phrase at ten+20 sorts between "before" at ten+10 and "after" at ten+30, so it becomes
  // index 1.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], (DayLine{ten + 20, QStringLiteral("the missed words"), otherSide, recoveredSrc}));
  EXPECT_EQ(lines[2].text, QStringLiteral("after"));
  EXPECT_EQ(memory->recentLines[1].text, QStringLiteral("the missed words"));
  ASSERT_EQ(memory->pending.size(), 1u);
  // 16 is the length of "the missed words": 3 + 1 + 6 + 1 + 5.
  EXPECT_EQ(memory->pendingChars, 16);
  EXPECT_EQ(liveTexts(day).last(), QStringLiteral("THEM: the missed words"));
  EXPECT_TRUE(TestEnv::readFile(memory->transcriptMD(day)).contains("the missed words"));
}

TEST_F(RecoveredTest, WithheldAndConfidentialPhrasesAreNeverWritten) {
  clock.setNow(ten + 500);
  // The forgotten span runs from ten+100 to ten+200, and the record has been off since ten+400,
  // which is before now at ten+500.
  memory->forgotten = {{ten + 100, ten + 200}};
  memory->goOffRecord(ten + 400);
  // Nothing wired: the day record reads the owner's list under its own root.
  TestEnv::writeFile(Confidential::path(root),
                     QStringLiteral("{\"from\":%1,\"to\":%2}\n").arg(ten + 300, 0, 'f', 0).arg(ten + 320, 0, 'f', 0).toUtf8());
  struct Case {
    const char* text;
    double from, t;
    bool written;
  };
  // A phrase that began 2.5 s after the forgotten span ended is still held back. Only the control
  // at ten+248 to ten+250 is clear of all three kinds of span.
  const std::vector<Case> cases{
      {"inside a forgotten span", ten + 148, ten + 150, false},
      {"begun 2.5 s after a forgotten span", ten + 202.5, ten + 206, false},
      {"inside the stretch off the record", ten + 448, ten + 450, false},
      {"under a confidential span", ten + 305, ten + 310, false},
      {"control: clear of every span", ten + 248, ten + 250, true},
  };
  std::vector<DayMemory::Recovered> items;
  for (const Case& c : cases) items.push_back(phrase(c.from, c.t, c.text));

  // Only one of the five phrases is written, so the count is 1.
  EXPECT_EQ(add(items), 1);
  for (const Case& c : cases) EXPECT_EQ(texts(day).contains(QString::fromUtf8(c.text)), c.written) << c.text;

  // The owner took the span off the list: the phrase is heard again.
  ASSERT_TRUE(QFile::remove(Confidential::path(root)));
  // With the confidential file removed, the same phrase is now written, which shows the list is
  // read again on this call.
  EXPECT_EQ(add({phrase(ten + 305, ten + 310, "under a confidential span")}), 1);
  EXPECT_TRUE(texts(day).contains(QStringLiteral("under a confidential span")));
}

TEST_F(RecoveredTest, DictatedPhrasesAreMarkedAndKeptOutOfRemember) {
  clock.setNow(ten + 120);
  // Dictation noted around ten+60 to ten+64 covers the phrase, so the phrase is stored with source
  // "dictation" and is kept out of `recentLines` and `pending`.
  memory->noteDictating(ten + 64, ten + 60);
  EXPECT_EQ(add({phrase(ten + 63, ten + 65, "dear sir")}), 1);
  EXPECT_EQ(linesOf(day).at(0).src, QStringLiteral("dictation"));
  EXPECT_TRUE(memory->recentLines.empty());
  EXPECT_TRUE(memory->pending.empty());
}

TEST_F(RecoveredTest, TwiceIsWrittenOnceAndCountedBothTimes) {
  clock.setNow(ten + 120);
  const std::vector<DayMemory::Recovered> items{phrase(ten + 8, ten + 10, "one"), phrase(ten + 18, ten + 20, "two")};
  // The repeat reports 2 again, yet the day file and the live feed each hold one copy of each
  // line.
  EXPECT_EQ(add(items), 2);
  EXPECT_EQ(add(items), 2);
  EXPECT_EQ(texts(day), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
  EXPECT_EQ(liveTexts(day).size(), 2);
}

TEST_F(RecoveredTest, AnotherRootOrAnUnreadableDayGivesNoCount) {
  clock.setNow(ten + 120);
  // A root other than the memory's own gives no count and creates no day file.
  EXPECT_EQ(add({phrase(ten + 8, ten + 10, "elsewhere")}, TestEnv::freshDir()), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(dayFile(day)));

  QDir().mkpath(dayFile(day));  // a day file that cannot be read is never replaced
  EXPECT_EQ(add({phrase(ten + 8, ten + 10, "unreadable")}), std::nullopt);
  EXPECT_TRUE(QFileInfo(dayFile(day)).isDir());
}

TEST_F(RecoveredTest, ACallAcrossMidnightLandsInBothDaysAndTodaysFeed) {
  // It is now 00:05 on the 19th, so only the 19th is today.
  clock.setNow(utcAt(2026, 11, 19, 0, 5, 0));
  EXPECT_EQ(add({phrase(utcAt(2026, 11, 18, 23, 59, 48), utcAt(2026, 11, 18, 23, 59, 50), "late"),
                 phrase(utcAt(2026, 11, 19, 0, 0, 8), utcAt(2026, 11, 19, 0, 0, 10), "early")}),
            2);
  EXPECT_EQ(texts(day), QStringList{QStringLiteral("late")});
  EXPECT_EQ(texts(QStringLiteral("2026-11-19")), QStringList{QStringLiteral("early")});
  // "late" is written to the 18th's day file but not to its live feed; only today's feed gains a
  // row.
  EXPECT_TRUE(liveTexts(day).isEmpty());
  EXPECT_EQ(liveTexts(QStringLiteral("2026-11-19")), QStringList{QStringLiteral("THEM: early")});
}

TEST_F(RecoveredTest, NothingToAddAnswersZeroAtOnce) {
  std::optional<int> answer;
  // An empty batch answers 0 before any IO flush, inside the call itself.
  memory->addRecovered({}, root, [&](std::optional<int> n) { answer = n; });
  EXPECT_EQ(answer, 0);
}
