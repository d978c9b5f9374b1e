/*
 * Checks how transcript lines get their speakers: whether a label names the owner, how long a line
 * is guessed to last from its words, how a line's label is resolved from the diarized turns it
 * overlaps, and how relabel corrects lines. BackfillDayTest then runs backfillDay over a written
 * day file, applies its changes through DayMemory's applyBackfill and reads the file back.
 */
#include "GraphFixture.h"
#include "daygraph/Speakers.h"
#include "platform/log/FakeLogSink.h"

using namespace DayGraph;

namespace {
const QStringList owners{"First", "First Last"};
std::optional<QString> opt(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }
}  // namespace

TEST(Speakers, OwnerIsANameOfTheOwnerOrItsFirstWordWhenNoFullNameSaysOtherwise) {
  const struct {
    const char* label;
    QStringList owners;
    bool owner;
  } cases[] = {
      {"FIRST  last", owners, true},   {" first ", owners, true},     {"First Other", owners, false},
      {"First Other", {"First"}, true}, {"Second", owners, false},     {"voicemail", {"Voicemail"}, false},
      {"Voice A", {"Voice A"}, false},  {"", {""}, false},             {"First", {}, false},
  };
  // Case and extra spaces are ignored; a first word alone counts only when no full name in the
  // list says otherwise, and "voicemail", "Voice A" and an empty label never count even when
  // listed.
  for (const auto& c : cases) EXPECT_EQ(isOwner(c.label, c.owners), c.owner) << c.label;
}

TEST(Speakers, SpansEstimateEachLineFromItsWords) {
  // Lines go in out of order; the spans come back ordered by stamp, with each stamp taken as the
  // line's end.
  const auto s = spans({{200, "one", std::nullopt, std::nullopt},
                        {100, "a b c d e f g h i j", std::nullopt, std::nullopt},
                        {300, QStringList(40, "w").join(" "), std::nullopt, std::nullopt},
                        {300.5, "right after", std::nullopt, std::nullopt}});
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].start, 96);   // 10 words: 4 s
  EXPECT_EQ(s[1].start, 198.5);  // one word: 1.5 s
  EXPECT_EQ(s[2].start, 288);  // 40 words: 12 s
  // "right after" would start near 299 but is held at 300, the stamp of the line before it.
  EXPECT_EQ(s[3].start, 300);  // never before the line before it ended
}

TEST(Speakers, ResolveNamesOpenLinesAndTakesTheOwnersOnlyOnStrongEvidence) {
  using Turns = std::vector<Turn>;
  const Turns nora{{90, 120, "Nora Quint", ""}};
  // An even split is 2.25 s against 1.75 s of a 4 s line, too close to pick either voice.
  const struct {
    const char* who;
    double start, end;
    Turns turns;
    const char* result;  // null: keeps its label
    const char* name;
  } cases[] = {
      {nullptr, 100, 104, nora, "Nora Quint", "a room line under a named voice"},
      {nullptr, 100, 104, {{90, 120, "Voice B", ""}}, "Voice B", "a room line under a voice letter"},
      {nullptr, 100, 104, {{90, 120, "first last", ""}}, "You", "a room line in the owner's voice"},
      {nullptr, 100, 104, {{90, 102.25, "Voice A", ""}, {102.25, 120, "Voice B", ""}}, nullptr, "an even split"},
      {"You", 100, 110, {{90, 109.45, "Nora Quint", ""}, {109.45, 120, "First Last", ""}}, "Nora Quint", "90/10"},
      {"You", 100, 110, {{90, 108.4, "Nora Quint", ""}, {108.4, 120, "First Last", ""}}, nullptr, "80/20"},
      {"You", 100, 110, {{90, 120, "Voice B", ""}}, nullptr, "an unknown voice never takes the owner's line"},
      {"Voice A", 100, 104, {{90, 120, "Lisl", ""}}, "Lisl", "a letter since named"},
      {"Voice A", 100, 104, {{90, 120, "Voice A", ""}}, nullptr, "a letter that still matches"},
      {"Other side", 100, 104, nora, nullptr, "call audio"},
      {"Ada Rowan", 100, 104, nora, nullptr, "another name"},
      {nullptr, 100, 101, {{100.875, 120, "Voice B", ""}}, "Voice B", "1 s line, 0.625 s heard"},
      {nullptr, 100, 101, {{100.9375, 120, "Voice B", ""}}, nullptr, "1 s line, 0.5625 s heard"},
      {nullptr, 100, 110, {{109.5, 120, "Voice B", ""}}, "Voice B", "10 s line, 1 s heard"},
      {nullptr, 100, 110, {{109.5625, 120, "Voice B", ""}}, nullptr, "10 s line, 0.9375 s heard"},
      {nullptr, 100, 104, {}, nullptr, "no turns"},
  };
  // A line already saying "You" moves only on strong evidence: Nora over 9.45 of 10 s (94.5 %)
  // takes it, over 8.4 of 10 s (84 %) does not. The short-line cases count a turn up to 0.5 s past
  // the line's end, so 101.5 − 100.875 gives 0.625 s heard.
  for (const auto& c : cases)
    EXPECT_EQ(resolve(opt(c.who), c.start, c.end, c.turns, owners), opt(c.result)) << c.name;
}

TEST(Speakers, RelabelMovesAWronglyNamedOwnerLineBackAndLeavesTheRest) {
  const std::vector<DayLine> lines{
      {104, "wrongly named", QStringLiteral("Nora Quint"), std::nullopt},
      {204, "really hers", QStringLiteral("Nora Quint"), std::nullopt},
      {304, "nobody heard", QStringLiteral("Nora Quint"), std::nullopt},
      {404, "someone else", QStringLiteral("Ada Rowan"), std::nullopt},
  };
  // The owner speaks over the lines at 104 and 404 and Nora over 204; only the 104 line carries a
  // name in the list passed last, so only it moves back to "You".
  const std::vector<Turn> turns{{90, 120, "First Last", ""}, {190, 220, "Nora Quint", ""}, {390, 420, "First Last", ""}};
  const auto changes = relabel(lines, turns, owners, {"Nora Quint"});
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].t, 104);
  EXPECT_EQ(changes[0].old, QStringLiteral("Nora Quint"));
  EXPECT_EQ(changes[0].now, "You");
}

// Adds a DayMemory on the fixture's clock and recordings root, owner names for the context and a
// log sink, so backfill runs against a real day file.
class BackfillDayTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    memory = std::make_unique<DayMemory>(clock);
    memory->setSupportDir(TestEnv::freshDir("support"));
    memory->setRoot(root);
    context.ownerNames = [] { return owners; };
    AppLog::setSink(&log);
  }
  void TearDown() override {
    AppLog::setSink(nullptr);
    memory->flushIO();
  }
  void dayFile(const std::vector<DayLine>& lines) {
    ASSERT_TRUE(DayMemory::writeJSONL(lines, root + "/Transcripts/2026-01-01.jsonl"));
  }
  std::vector<DayLine> linesNow() {
    memory->flushIO();
    return *DayMemory::readDayFile(root + "/Transcripts/2026-01-01.jsonl");
  }
  // Relabels lines stamped before `before`, hands each batch of changes to applyBackfill and
  // counts the batches; the return is the number of lines changed.
  int run(double before) {
    return backfillDay("2026-01-01", root, context, false, before,
                       [this](std::vector<Change> c) { memory->applyBackfill(std::move(c)); ++applied; });
  }

  FakeLogSink log;
  std::unique_ptr<DayMemory> memory;
  int applied = 0;
};

TEST_F(BackfillDayTest, TheDayFileIsRelabelledUpToTheOpenSegment) {
  const double nine = utcAt(2026, 1, 1, 9, 0), ten = utcAt(2026, 1, 1, 10, 0);
  segment("2026-01-01_09-00-00.aac");
  segment("2026-01-01_10-00-00.aac");
  cache("2026-01-01_09-00-00", answerOf({{"S1", {1, 0}}, {"S2", {0, 1}}}, {{"S1", 0, 60}, {"S2", 60, 120}},
                                        {{"S1", "Nora Quint"}}));
  cache("2026-01-01_10-00-00", answerOf({{"S1", {0, 1}}}, {{"S1", 0, 60}}));
  dayFile({{nine + 30, "hello from nora", std::nullopt, std::nullopt},
           {nine + 90, "and a voice", std::nullopt, std::nullopt},
           {nine + 100, "call audio", QStringLiteral("Other side"), std::nullopt},
           {ten + 30, "still being recorded", std::nullopt, std::nullopt}});
  // The 9 o'clock lines become Nora (S1, named by the script) and Voice A (S2, the first lettered
  // voice); call audio keeps its label, and the line at ten + 30 lies in the segment from `before`
  // on.
  EXPECT_EQ(run(ten), 2);
  ASSERT_TRUE(TestEnv::waitFor([&] { return applied == 1; }));
  const auto lines = linesNow();
  EXPECT_EQ(lines[0].who, QStringLiteral("Nora Quint"));
  EXPECT_EQ(lines[1].who, QStringLiteral("Voice A")) << "the named voice took no letter";
  EXPECT_EQ(lines[2].who, QStringLiteral("Other side"));
  EXPECT_EQ(lines[3].who, std::nullopt) << "the open segment's line is left alone";
  EXPECT_EQ(log.lines().filter("speakers written back").value(0),
            "Quillon: speakers written back for 2 lines on 2026-01-01");
}

TEST_F(BackfillDayTest, ADayOfOnlyCallAudioAndNamesReadsNoTurns) {
  segment("2026-01-01_09-00-00.aac");  // uncached: reading turns would run the script
  dayFile({{utcAt(2026, 1, 1, 9, 0, 30), "x", QStringLiteral("Other side"), std::nullopt},
           {utcAt(2026, 1, 1, 9, 0, 40), "y", QStringLiteral("Nora Quint"), std::nullopt}});
  // Both lines carry labels resolve leaves alone, so backfill returns 0 without reading turns:
  // runs.log stays empty and nothing is logged.
  EXPECT_EQ(run(clock.now()), 0);
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(log.lines().filter("speakers written back").isEmpty());
}
