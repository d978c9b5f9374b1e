/*
 * Checks how voices get names on one day: live labels for fresh speech matched against the letters
 * the day's turns already gave, a room name for each transcript line taken from the turns around
 * its stamp, and names given to a voice for a stretch of time. Tests that need turns cache
 * diarization answers first, so no script runs.
 */
#include "GraphFixture.h"
#include "daygraph/GivenNames.h"
#include "daygraph/RoomNames.h"
#include "daygraph/Turns.h"

using namespace DayGraph;

TEST_F(GraphTest, LiveLabelsFollowTheDaysLettersAndStartNewVoicesOnlyOnLongSpeech) {
  // The day's assembly gives "Voice A" to {1, 0}.
  segment("2026-01-01_09-00-00.aac");
  // turns() reads this cached answer and assembles the day's letters before the live labels below
  // are asked for.
  cache("2026-01-01_09-00-00", answerOf({{"S1", {1, 0, 0}}}, {{"S1", 0, 30}}));
  turns(root, "2026-01-01", context, true, false);
  LiveVoices live;
  // Cosine with A's {1, 0, 0} is 0.9 / √0.9 ≈ 0.95, so 2 s of speech is enough to reuse the
  // letter.
  EXPECT_EQ(live.label({0.9, 0.3, 0}, 2, "2026-01-01"), "Voice A") << "close enough to the day's letter";
  EXPECT_EQ(live.label({0, 0, 1}, 6, "2026-01-01"), std::nullopt) << "a new voice needs 8 s";
  EXPECT_EQ(live.label({0, 0, 1}, 8, "2026-01-01"), "Voice B");
  EXPECT_EQ(live.label({}, 20, "2026-01-01"), std::nullopt);

  // A print offered with 2 s is not kept for the voice; with 3 s it is.
  const std::vector<double> near{0, 0.8, 0.6}, probe{0, 1, 0.3};  // near B; the probe only near `near`
  // near has cosine 0.6 with B's {0, 0, 1}; the probe has about 0.29 with B but 0.94 with near, so
  // it can only match once near is kept as a print of B.
  EXPECT_EQ(live.label(near, 2, "2026-01-01"), "Voice B");
  // With 6 s the probe is also too short to start a new voice, so it gets nothing.
  EXPECT_EQ(live.label(probe, 6, "2026-01-01"), std::nullopt);
  EXPECT_EQ(live.label(near, 3, "2026-01-01"), "Voice B");
  EXPECT_EQ(live.label(probe, 6, "2026-01-01"), "Voice B");

  EXPECT_EQ(live.label({0, 1, 0}, 8, "2026-01-02"), "Voice A") << "a new day starts again";
}

TEST(RoomNames, TheVoiceThatHoldsTheLinesWindowNamesIt) {
  const QStringList owners{"First", "First Last"};
  const double base = 1000;
  const struct {
    const char* name;
    std::vector<AnswerTurn> turns;
    std::map<QString, QString> names;
    std::optional<QString> got;
  } cases[] = {
      {"the owner by full name in other case", {{"S1", 8.5, 10}}, {{"S1", "first LAST"}}, "You"},
      {"the owner by first name", {{"S1", 6, 11}}, {{"S1", "First"}}, "You"},
      {"a named voice", {{"S1", 6, 11}}, {{"S1", "Nora Quint"}}, "Nora Quint"},
      {"a short reply right after another voice", {{"S1", 5, 9}, {"S2", 9, 10.5}}, {{"S1", "Voice A"}, {"S2", "Nora Quint"}}, std::nullopt},
      {"under a second", {{"S2", 9.6, 11}}, {{"S2", "Nora Quint"}}, std::nullopt},
      {"under 70 % of the window", {{"S1", 6, 8.4}, {"S2", 8.4, 10.5}}, {{"S1", "Nora Quint"}, {"S2", "Voice B"}}, std::nullopt},
      {"an unnamed voice", {{"S1", 6, 11}}, {}, std::nullopt},
  };
  // Worked splits of the 4 s window: in the 70 % case S1 is heard 1.9 s and S2 2.1 s, so S2 holds
  // only 52.5 %; in the under-a-second case S2 is heard from 9.6 to 10.5, just 0.9 s.
  for (const auto& c : cases) {
    // The line stamped at base + 10 looks at [6.5, 10.5] of the tail.
    const auto got = assignRoomNames({base + 10}, c.turns, c.names, base, owners);
    // An empty result means the line got no name; otherwise the first pair's name is compared.
    EXPECT_EQ(got.empty() ? std::nullopt : std::optional(got.begin()->second), c.got) << c.name;
  }
}

TEST_F(GraphTest, GivingANameSavesItWhereTheVoiceSpokeInTheStretchOnly) {
  const double nine = utcAt(2026, 1, 1, 9, 0);
  segment("2026-01-01_09-00-00.aac");
  segment("2026-01-01_10-00-00.aac");
  cache("2026-01-01_09-00-00", answerOf({{"S1", {1, 0}}, {"S2", {0, 1}}}, {{"S1", 0, 60}, {"S2", 60, 120}}));
  cache("2026-01-01_10-00-00", answerOf({{"S1", {0, 1}}}, {{"S1", 0, 60}}));

  // At 9 Voice A spoke 0 to 60 s and Voice B 60 to 120 s; at 10 the {0, 1} print is Voice B again
  // but lies outside both stretches.
  EXPECT_TRUE(giveName("Nora Quint", "Voice A", nine + 60, nine + 120, "2026-01-01", root, context).isEmpty())
      << "Voice A never spoke in that stretch";
  EXPECT_FALSE(QFileInfo::exists(namesPath(root, "2026-01-01")));

  EXPECT_EQ(giveName("Nora Quint", "Voice B", nine + 30, nine + 90, "2026-01-01", root, context),
            QStringList{"2026-01-01_09-00-00.aac/S2"}) << "only where it spoke within the stretch";
  EXPECT_EQ(givenNames(root, "2026-01-01"),
            (std::map<QString, QString>{{"2026-01-01_09-00-00.aac/S2", "Nora Quint"}}));
}
