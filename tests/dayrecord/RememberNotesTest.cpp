// Remember notes on disk: Remember/<day>.jsonl and the list the owner opens.
#include "DayRecordFixture.h"
#include "platform/model/FakeLanguageModel.h"

#include <QFileInfo>

namespace {
RememberNote note(double from, const char* kind, const char* text, const char* via,
                  std::optional<QString> quote = std::nullopt) {
  // The note's three time fields are all set to `from`.
  return {from, from, from, QString::fromUtf8(kind), QString::fromUtf8(text), QString::fromUtf8(via), std::move(quote)};
}
}  // namespace

class RememberNotesTest : public DayRecordTest {
 protected:
  QString list(const QString& day) const { return QString::fromUtf8(TestEnv::readFile(memory->rememberMD(day))); }
  void file(const std::vector<RememberNote>& notes) {
    // The lambda captures the shared model by value, so it outlives the call. `flushIO` makes sure
    // the files are written before the test reads them.
    memory->onIO([root = root, notes, model = model] { DayMemory::appendNotes(root, notes, *model); });
    memory->flushIO();
  }
  std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>();
};

TEST_F(RememberNotesTest, TheListHasItsSectionsQuotesAndProvenance) {
  const double t = utcAt(2026, 11, 18, 14, 10, 0);
  // The list groups notes as To do, then Dates and times, then Ideas, whatever order they were
  // filed in. A "task" note is filed but not shown. A keyword note is marked "_(as heard)_", and a
  // quote appears as a quoted line under its item.
  file({note(t, "date", "Walkthrough Thursday at 4pm", DayMemory::viaKeywords),
        note(t + 60, "todo", "Send the floor plan tonight", DayMemory::viaModel,
             QStringLiteral("I'll send them the floor plan tonight.")),
        note(t + 120, "task", "Not a kind the list shows", DayMemory::viaModel),
        note(t + 300, "idea", "Turn the garage into a studio", DayMemory::viaModel,
             QStringLiteral("Turn the garage into a studio"))});
  const QString sections =
      QStringLiteral("\n## To do\n\n"
                     "- [ ] Send the floor plan tonight (2:11pm)\n"
                     "  > \u201CI'll send them the floor plan tonight.\u201D\n"
                     "\n## Dates and times\n\n"
                     "- Walkthrough Thursday at 4pm _(as heard)_ (2:10pm)\n"
                     "\n## Ideas\n\n"
                     "- Turn the garage into a studio (2:15pm)\n");
  EXPECT_EQ(list(QStringLiteral("2026-11-18")),
            QStringLiteral("# Remember, Wednesday, November 18, 2026\n\n"
                           "Pulled from your day by Quillon, on this computer.\n") +
                sections);

  // With the model unavailable, a fresh render changes only the heading's sentence, which now
  // names phrase matching. The sections stay the same.
  model->isAvailable = false;
  file({});
  memory->onIO([root = root, model = model] { DayMemory::renderRemember(root, QStringLiteral("2026-11-18"), *model); });
  memory->flushIO();
  EXPECT_EQ(list(QStringLiteral("2026-11-18")),
            QStringLiteral("# Remember, Wednesday, November 18, 2026\n\n"
                           "Pulled from your day by Quillon, on this computer, by phrase matching: each item is the "
                           "line as heard. With a local language model, Quillon rewords each one.\n") +
                sections);

  // The note file keeps every note, in filing order, with "quote" only where there is one.
  const auto notes = DayMemory::readJSONL<RememberNote>(memory->rememberLog(QStringLiteral("2026-11-18")));
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[2].kind, QStringLiteral("task"));
  // The first filed note came by keywords with no quote, so its JSON line has no "quote" key.
  EXPECT_FALSE(TestEnv::readFile(memory->rememberLog(QStringLiteral("2026-11-18"))).split('\n')[0].contains("quote"));
}

TEST_F(RememberNotesTest, AnEmptyDaySaysNothingYet) {
  memory->onIO([root = root, model = model] { DayMemory::renderRemember(root, QStringLiteral("2026-11-18"), *model); });
  memory->flushIO();
  // A day with no notes gets the header and "Nothing yet today.".
  EXPECT_EQ(list(QStringLiteral("2026-11-18")),
            QStringLiteral("# Remember, Wednesday, November 18, 2026\n\n"
                           "Pulled from your day by Quillon, on this computer.\n\nNothing yet today.\n"));
}

TEST_F(RememberNotesTest, NotesEitherSideOfMidnightGoToTheirOwnDays) {
  // Two seconds apart across midnight, the notes go to separate note files and separate lists.
  file({note(utcAt(2026, 11, 18, 23, 59, 59), "todo", "Call the bank in the morning", DayMemory::viaModel),
        note(utcAt(2026, 11, 19, 0, 0, 1), "todo", "Water the plants today", DayMemory::viaModel)});
  const auto first = DayMemory::readJSONL<RememberNote>(memory->rememberLog(QStringLiteral("2026-11-18")));
  const auto second = DayMemory::readJSONL<RememberNote>(memory->rememberLog(QStringLiteral("2026-11-19")));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].text, QStringLiteral("Call the bank in the morning"));
  EXPECT_TRUE(list(QStringLiteral("2026-11-18")).contains(QStringLiteral("Call the bank in the morning (11:59pm)")));
  // A time on the hour shows no minutes, so midnight reads "12am".
  EXPECT_TRUE(list(QStringLiteral("2026-11-19")).contains(QStringLiteral("Water the plants today (12am)")));
}

TEST(RememberNote, EvidenceIsTheLineSharingTwoLongWords) {
  const std::vector<DayLine> lines{{1, QStringLiteral("the dog needs a fix")},
                                   {2, QStringLiteral("call the plumber about the leak")},
                                   {3, QStringLiteral("the plumber said the leak is small")},
                                   {4, QString(200, QLatin1Char('x')) + QStringLiteral(" garden shed")}};
  EXPECT_EQ(RememberNote::evidence(QStringLiteral("Call the plumber about the leak"), lines),
            QStringLiteral("call the plumber about the leak"));  // first of the best
  EXPECT_FALSE(RememberNote::evidence(QStringLiteral("Fix the dog"), lines));  // three-letter words never count
  EXPECT_FALSE(RememberNote::evidence(QStringLiteral("Paint the shed"), lines));  // one shared word
  const auto cut = RememberNote::evidence(QStringLiteral("Clean the garden shed"), lines);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 160);
  EXPECT_TRUE(cut->endsWith(QStringLiteral("xxx...")));
  // With no lines there is no evidence.
  EXPECT_FALSE(RememberNote::evidence(QStringLiteral("anything at all"), {}));
}
