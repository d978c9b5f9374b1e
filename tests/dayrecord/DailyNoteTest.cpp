// The daily note's exact text and the coverage sentence.
#include "DayRecordFixture.h"
#include "core/JsonLines.h"

#include <gtest/gtest.h>

namespace {
// Each test writes into its own root in UTC. Notes go to the day's Remember file, and the page is
// read back from the Daily folder.
class DailyNote : public ::testing::Test {
 protected:
  std::string page(const QString& day = QStringLiteral("2026-11-18")) const {
    return TestEnv::readFile(root + QStringLiteral("/Daily/") + day + QStringLiteral(".md")).toStdString();
  }
  void note(const char* kind, const char* text) {
    // All three note times are 9:00; only the kind and the text vary from call to call.
    RememberNote n{at(9, 0), at(9, 0), at(9, 0), QString::fromLatin1(kind), QString::fromLatin1(text), QStringLiteral("keywords"), {}};
    JsonLines::append(root + QStringLiteral("/Remember/2026-11-18.jsonl"), n.toJson());
  }
  static double at(int h, int m) { return utcAt(2026, 11, 18, h, m, 0); }

  ScopedZone zone{"UTC"};
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
};
}  // namespace

TEST_F(DailyNote, AnEmptyDayAndAnUnreadableDayName) {
  DayMemory::writeDaily(root, QStringLiteral("2026-11-18"), {});
  // With no conversations, the page is the long day name as a heading followed by one line. A day
  // name that is no date is used as the heading as it stands.
  EXPECT_EQ(page(), "# Wednesday, November 18, 2026\n\nNo conversations.\n");
  DayMemory::writeDaily(root, QStringLiteral("someday"), {});
  EXPECT_EQ(page(QStringLiteral("someday")), "# someday\n\nNo conversations.\n");
}

TEST_F(DailyNote, ConversationsTasksAndCoverage) {
  note("date", "Dentist on Friday");
  note("todo", "Send the budget");
  note("idea", "A shared calendar");
  note("promise", "Call Anna back");
  // A gap record from 14:15 to 14:22 with its reason; its 420 s feeds the coverage sentence.
  TestEnv::writeFile(root + QStringLiteral("/Transcripts/capture-health.jsonl"),
                     "{\"from\":" + QByteArray::number(at(14, 15), 'f', 0) + ",\"to\":" + QByteArray::number(at(14, 22), 'f', 0) +
                         ",\"why\":\"lid closed\"}\n");
  // The first conversation is kept and has a summary. The second has neither, so its section body
  // is empty.
  const std::vector<DayConversation> convs{
      {at(14, 0), at(14, 0), at(15, 30), {}, QStringLiteral("Budget review"), QStringLiteral("We cut travel."), true},
      {at(16, 0), at(16, 0), at(16, 10), {}, QStringLiteral("Hallway"), QString(), false}};

  DayMemory::writeDaily(root, QStringLiteral("2026-11-18"), convs);
  const std::string head = "# Wednesday, November 18, 2026\n\n"
                          "## 2pm to 3:30pm: Budget review (kept)\n\nWe cut travel.\n"
                          "\n## 4pm to 4:10pm: Hallway\n\n\n"
                          "\n## To do and promises\n\n- [ ] Send the budget\n- [ ] Call Anna back\n";
  EXPECT_EQ(page(), head + "\n## Coverage\n\nOne recording gap: 2:15pm (420s, lid closed).\n");

  // Only when the model could have summarised it is a conversation untitled.
  DayMemory::writeDaily(root, QStringLiteral("2026-11-18"), convs, [] { return true; });
  EXPECT_EQ(page(), head + "\n## Coverage\n\nOne recording gap: 2:15pm (420s, lid closed). "
                           "One conversation is still untitled; its full transcript is here.\n");
}

TEST_F(DailyNote, OtherKindsAloneGiveNoTasksAndNoGapsNoCoverage) {
  note("date", "Dentist on Friday");
  note("idea", "A shared calendar");
  DayMemory::writeDaily(root, QStringLiteral("2026-11-18"),
                        {{at(9, 0), at(9, 0), at(9, 30), {}, QStringLiteral("Chat"), QString(), false}});
  // With no tasks and no gaps, the page has neither a tasks section nor a coverage section.
  EXPECT_EQ(page(), "# Wednesday, November 18, 2026\n\n## 9am to 9:30am: Chat\n\n\n");
}

TEST(CoverageLine, GapsAndUntitledConversations) {
  ScopedZone zone("UTC");
  // Each gap starts a given number of minutes past 14:00 and lasts the given seconds.
  auto gap = [](int minute, double seconds) {
    const double from = utcAt(2026, 11, 18, 14, minute, 0);
    return DayMemory::Gap{from, from + seconds, QStringLiteral("lid closed")};
  };
  struct Case {
    std::vector<DayMemory::Gap> gaps;
    int untitled;
    std::optional<QString> line;
  };
  // 0.4 s shows as 1s and 10.5 s as 11s, so a gap never shows as 0s. Five gaps list four and then
  // "and more". With no gaps and no untitled conversations, there is no line at all.
  const Case cases[] = {
      {{gap(15, 420)}, 1,
       QStringLiteral("One recording gap: 2:15pm (420s, lid closed). One conversation is still untitled; its full transcript is here.")},
      {{gap(1, 0.4)}, 0, QStringLiteral("One recording gap: 2:01pm (1s, lid closed).")},
      {{gap(1, 10.5), gap(2, 20), gap(3, 30), gap(4, 40), gap(5, 50)}, 0,
       QStringLiteral("5 recording gaps: 2:01pm (11s, lid closed), 2:02pm (20s, lid closed), 2:03pm (30s, lid closed), "
                      "2:04pm (40s, lid closed), and more.")},
      {{}, 2, QStringLiteral("2 conversations are still untitled; their full transcript is here.")},
      {{}, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DayMemory::coverageLine(c.gaps, c.untitled), c.line) << c.line.value_or("none").toStdString();
}
