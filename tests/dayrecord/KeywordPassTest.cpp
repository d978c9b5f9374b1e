// The keyword pass, the batch text the model reads, and the merge of items
// into notes.
#include "DayRecordFixture.h"
#include "dayrecord/KeywordPass.h"

namespace {
// Gives each text its own DayLine, 30 s after the one before, starting at t0; from 1000 the times
// are 1000, 1030, 1060 and 1090.
std::vector<DayLine> linesOf(std::initializer_list<QString> texts, double t0 = 0) {
  std::vector<DayLine> out;
  for (const QString& t : texts) out.push_back({t0 + static_cast<double>(out.size()) * 30, t});
  return out;
}
// 21 characters of prefix plus 179 'a's make 200 characters, longer than the 180 an item keeps.
const QString longCommitment = QStringLiteral("I'll send the report ") + QString(179, QLatin1Char('a'));  // 200
}  // namespace

TEST(KeywordPass, ExtractFindsDatesAndTodos) {
  struct Case {
    QString line;
    const char* kind;  // nullptr: no item
  };
  const Case cases[] = {
      {QStringLiteral("I'll send them the floor plan tonight."), "date"},
      {QStringLiteral("Remember to call the dentist at 2pm"), "date"},
      {QStringLiteral("I'll send you the deck tomorrow at 3pm"), "date"},
      {QStringLiteral("Dinner with Test User tomorrow at 7pm"), "date"},
      {QStringLiteral("Coffee with Test User tomorrow at 10am"), "date"},
      {QStringLiteral("Standup next Monday at 9am"), "date"},
      {QStringLiteral("Let me follow up with Osric on the contract"), "todo"},
      {QStringLiteral("I'll call the caterer, the dinner on Friday was cancelled"), "todo"},
      {QStringLiteral("The weather was lovely."), nullptr},
      {QStringLiteral("We canceled dinner tomorrow"), nullptr},
      {QStringLiteral("The dinner on Friday was cancelled"), nullptr},
      {QStringLiteral("I don't say something that I get into tonight"), nullptr},
      {QStringLiteral("We'll see the doctor at 4pm"), "date"},
      {QStringLiteral("Ship it by end of the week"), "date"},
  };
  for (const Case& c : cases) {
    const auto items = KeywordPass::extract({{0, c.line}});
    if (!c.kind) {
      EXPECT_TRUE(items.empty()) << c.line.toStdString();
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << c.line.toStdString();
    EXPECT_EQ(items[0], (RememberItem{QString::fromLatin1(c.kind), c.line})) << c.line.toStdString();
  }
  // Matched over the whole line, cut to 180 characters for the item.
  const auto cut = KeywordPass::extract({{0, longCommitment + QStringLiteral(" tomorrow")}});
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].kind, QStringLiteral("date"));
  // Over 180 characters, the item keeps the first 177 and adds "...", for 180 in all.
  EXPECT_EQ(cut[0].text, longCommitment.left(177) + QStringLiteral("..."));
  // A text of exactly 180 characters is returned unchanged.
  EXPECT_EQ(KeywordPass::clip(QString(180, QLatin1Char('b'))), QString(180, QLatin1Char('b')));
}

// A clean line is a plain statement. Questions, a repeated word or phrase, an ellipsis (three dots
// or the single character), fewer than four words, or too many fillers make it unclean.
// Surrounding whitespace is trimmed before the checks.
TEST(KeywordPass, CleanTakesOnlyPlainStatements) {
  struct Case {
    const char* text;
    bool clean;
  };
  const Case cases[] = {
      {"I'll send Test User the floor plan tomorrow at 3pm.", true},
      {"Send the floor plan", true},
      {"so I will send the plan right away", true},   // two fillers in eight words: 0.25
      {"so I will just send the plan right", false},  // three in eight: 0.375
      {"okay so um yeah like you know", false},
      {"press 1 for sales", false},
      {"Thank you for calling the bank today", false},
      {"can you send it over?", false},
      {"Can you send it over tomorrow?", false},
      {"I'll I'll send it", false},
      {"call him call him back", false},
      {"Okay, so I have I have to look at that web scope.", false},
      {"kind of kind of be on your side, I will", false},
      {"Let me put you on hold for just a second, see if we have anybody.", false},
      {"three words only", false},
      {"I'll send it ... later today", false},
      {"I'll send it\u2026 later today", false},
      {"  Send the floor plan  \n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(KeywordPass::clean(QString::fromUtf8(c.text)), c.clean) << c.text;
  // 29 words (w0 to w28) are rejected; dropping the last leaves 28, which pass, so 28 words is the
  // most a clean line may have.
  QStringList many;
  for (int i = 0; i < 29; ++i) many << QStringLiteral("w%1").arg(i);
  EXPECT_FALSE(KeywordPass::clean(many.join(QLatin1Char(' '))));
  many.removeLast();
  EXPECT_TRUE(KeywordPass::clean(many.join(QLatin1Char(' '))));
}

TEST(KeywordPass, TheBatchTextMarksTheKeywordLines) {
  // The clock labels in the batch are read in the current zone, set to UTC here.
  ScopedZone utc("UTC");
  const double t = utcAt(2026, 11, 18, 14, 10, 0);
  const std::vector<DayLine> lines{{t, QStringLiteral("Okay so the walkthrough is Thursday.")},
                                   {t + 60, QStringLiteral("I'll send them the floor plan tonight.")},
                                   {t + 90, longCommitment}};
  // Each line gets an [h:mmam/pm] label, and keyword lines get a leading ▸. Lines are joined by
  // newlines with none after the last. The line at t + 90 (14:11:30) still reads 2:11pm, since
  // seconds are dropped.
  const QString batch = QStringLiteral("[2:10pm] Okay so the walkthrough is Thursday.\n"
                                       "\u25B8 [2:11pm] I'll send them the floor plan tonight.\n"
                                       "\u25B8 [2:11pm] ") +
                        longCommitment;
  EXPECT_EQ(DayMemory::batchPrompt(lines, {}), batch);
  const std::vector<DayLine> context{{t - 600, QStringLiteral("I'll call you back at 5pm")}};
  // Context lines come first under their own heading, then a blank line and "New:". A whole hour
  // drops its minutes, so 14:00 shows as [2pm].
  EXPECT_EQ(DayMemory::batchPrompt(lines, context),
            QStringLiteral("Earlier, for context only (already read; list nothing from here alone):\n"
                           "[2pm] I'll call you back at 5pm\n\nNew:\n") +
                batch);
}

// The window passed is 1000 to 1090, exactly the times of the four lines. Dorian is the owner's
// name, which is removed when a line is put in the owner's voice.
TEST(KeywordPass, CombineUsesTheModelAnswerOrElseCleanKeywordLines) {
  const QStringList names{QStringLiteral("Dorian")};
  const auto lines = linesOf({QStringLiteral("I'll send Test User the floor plan tomorrow at 3pm."),
                              QStringLiteral("Dorian will follow up with the bank tomorrow"),
                              QStringLiteral("can you send it over?"),
                              QStringLiteral("Let me ask the landlord about the heating contract")},
                             1000);
  const auto keywords = KeywordPass::extract(lines);
  // All four lines give keyword items, including the question, which the clean check later
  // rejects.
  ASSERT_EQ(keywords.size(), 4u);

  // An answer that lists nothing files nothing.
  EXPECT_TRUE(DayMemory::combine(std::vector<RememberItem>{}, keywords, lines, 1000, 1090, {}, names).empty());

  // No answer: the clean keyword lines, as heard unless the owner's voice changed them.
  const auto fallback = DayMemory::combine(std::nullopt, keywords, lines, 1000, 1090,
                                           {QStringLiteral("Let me ask the landlord about the heating contract")}, names);
  ASSERT_EQ(fallback.size(), 2u);
  // A line kept as heard has source "keywords" and no quote, since its text already is the heard
  // line.
  EXPECT_EQ(fallback[0], (RememberNote{1090, 1000, 1090, QStringLiteral("date"),
                                       QStringLiteral("I'll send Test User the floor plan tomorrow at 3pm."),
                                       QStringLiteral("keywords"), std::nullopt}));
  // The owner's name is removed and the line becomes an instruction; the heard line is then kept
  // as the quote.
  EXPECT_EQ(fallback[1].text, QStringLiteral("Follow up with the bank tomorrow"));
  EXPECT_EQ(fallback[1].quote, QStringLiteral("Dorian will follow up with the bank tomorrow"));

  // Model items: the owner's voice, the keep rule, the heard line as quote.
  const std::vector<RememberItem> answer{{QStringLiteral("promise"), QStringLiteral("Dorian will send the floor plan to Test User")},
                                         {QStringLiteral("person"), QStringLiteral("Test User")},
                                         {QStringLiteral("todo"), QStringLiteral("Ask the landlord about heating")}};
  // Of three model items, two notes result, so the "person" item is not filed.
  const auto notes = DayMemory::combine(answer, keywords, lines, 1000, 1090, {}, names);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], (RememberNote{1090, 1000, 1090, QStringLiteral("todo"),
                                    QStringLiteral("Send the floor plan to Test User"), QStringLiteral("on-device model"),
                                    QStringLiteral("I'll send Test User the floor plan tomorrow at 3pm.")}));
  EXPECT_EQ(notes[1].quote, QStringLiteral("Let me ask the landlord about the heating contract"));
}

TEST(RememberPassRules, NoteToSelf) {
  EXPECT_TRUE(DayMemory::noteToSelf(QStringLiteral("Remember to call the dentist at 2pm")));
  EXPECT_TRUE(DayMemory::noteToSelf(QStringLiteral("ok NOTE TO SELF: buy milk")));
  EXPECT_TRUE(DayMemory::noteToSelf(QStringLiteral("don't let me forget the keys")));
  EXPECT_FALSE(DayMemory::noteToSelf(QStringLiteral("I remember when we went to Rome")));
  EXPECT_FALSE(DayMemory::noteToSelf(QStringLiteral("remind mega store")));
}
