/*
 * Tests the DayGraph cutting helpers. pieces picks the first line of each piece of a transcript
 * from chapters and long pauses. slice narrows chapters to a range of lines and renumbers them.
 * splitAtKept splits a conversation at the edges of kept time spans. The helpers build synthetic
 * transcripts whose timings make each rule easy to trace.
 */
#include "daygraph/Cutting.h"

#include <gtest/gtest.h>
#include <set>

using namespace DayGraph;

namespace {
// n lines of 3 s, every 30 s, with a 300 s step before the lines in `silences`.
std::vector<Line> talk(int n, std::set<int> silences = {}) {
  std::vector<Line> lines;
  double t = 0;
  for (int i = 0; i < n; ++i) {
    // Each line ends 30 s after the one before, or 300 s after it for an index in silences; with
    // no silences, line i ends at 30(i+1) s.
    t += silences.count(i) ? 300 : 30;
    // t is the line's end, and its start is 3 s earlier.
    lines.push_back({t, t - 3, QStringLiteral("line %1").arg(i), "A"});
  }
  return lines;
}

// Chapters starting at the given lines, the last one running to line total - 1.
std::vector<Topic> chapters(std::vector<int> firsts, int total) {
  std::vector<Topic> topics;
  for (size_t k = 0; k < firsts.size(); ++k) {
    // Each chapter ends just before the next one starts; firsts {0, 40} with total 120 give
    // chapters 0-39 and 40-119.
    const int last = k + 1 < firsts.size() ? firsts[k + 1] - 1 : total - 1;
    topics.push_back({QStringLiteral("T%1").arg(firsts[k]), "", 0, 0, firsts[k], last});
  }
  return topics;
}

// A day line at time t, with both optional fields left empty.
DayLine at(double t) { return {t, QStringLiteral("x"), std::nullopt, std::nullopt}; }
}  // namespace

TEST(Cutting, PiecesCutAtChaptersAndHardPausesAndMergeWhatCannotStandAlone) {
  // Chapter starts and 300 s pauses cut. A 4-line chapter at 40 joins the chapter before it, so 44
  // follows 0. Three lines between two pauses stand alone, but two never do, so their pause start
  // at 60 is dropped.
  const struct {
    const char* name;
    std::vector<Line> lines;
    std::vector<Topic> topics;
    std::vector<int> starts;
  } cases[] = {
      {"steady hour", talk(120), {}, {0}},
      {"three subjects", talk(120), chapters({0, 40, 80}, 120), {0, 40, 80}},
      {"a 4-line chapter joins the one before", talk(120), chapters({0, 40, 44, 80}, 120), {0, 44, 80}},
      {"a five-minute pause cuts alone", talk(120, {60}), {}, {0, 60}},
      {"3 lines walled off by pauses stand", talk(126, {60, 63}), {}, {0, 60, 63}},
      {"2 lines never stand alone", talk(125, {60, 62}), {}, {0, 62}},
      {"one line", talk(1), chapters({0}, 1), {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.lines, c.topics), c.starts) << c.name;
}

TEST(Cutting, SliceKeepsThePiecesChaptersNumberedInsideIt) {
  const auto lines = talk(120);
  const auto topics = slice({{"A", "a", 0, 0, 0, 39}, {"B", "b", 0, 0, 40, 119}}, lines, 30, 60);
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics[0], (Topic{"A", "a", lines[30].start, lines[39].t, 0, 9}));
  EXPECT_EQ(topics[1], (Topic{"B", "b", lines[40].start, lines[59].t, 10, 29}));

  // A chapter with only 2 lines in the range goes when another has 3 or more, and stays alone.
  const std::vector<Topic> twoAndMore{{"A", "", 0, 0, 0, 31}, {"B", "", 0, 0, 32, 119}};
  EXPECT_EQ(slice(twoAndMore, lines, 30, 60).size(), 1u);
  // In 30-32 each chapter has fewer than 3 lines, so both stay; in 30-31 A is the only chapter
  // with lines and stays.
  EXPECT_EQ(slice(twoAndMore, lines, 30, 33).size(), 2u);
  EXPECT_EQ(slice(twoAndMore, lines, 30, 32).size(), 1u);
  // A range past the last line gives no chapters.
  EXPECT_TRUE(slice(twoAndMore, lines, 200, 210).empty());
}

TEST(Cutting, SplitAtKeptCutsAtTheEdgesOfKeptSpansWellInside) {
  // A 6000 s conversation with lines at 0, 1000, 5000 and 5900, titled Whole and marked kept.
  const DayConversation c{0, 0, 6000, {at(0), at(1000), at(5000), at(5900)}, "Whole", "sum", true};
  const auto cut = splitAtKept(c, {{4995, 5910}});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(std::make_tuple(cut[0].id, cut[0].from, cut[0].to, cut[0].lines.size()), std::make_tuple(0.0, 0.0, 1000.0, size_t(2)));
  EXPECT_EQ(std::make_tuple(cut[1].id, cut[1].from, cut[1].to, cut[1].lines.size()),
            std::make_tuple(5000.0, 5000.0, 5900.0, size_t(2)));
  for (const auto& piece : cut) EXPECT_TRUE(piece.title.isEmpty() && piece.summary.isEmpty() && piece.kept);

  const auto same = [&](const std::vector<DayConversation>& out) {
    return out.size() == 1 && out[0].title == "Whole" && out[0].lines.size() == 4;
  };
  EXPECT_TRUE(same(splitAtKept(c, {{-30, 6030}}))) << "a kept span over all of it";
  EXPECT_TRUE(same(splitAtKept(c, {{7000, 8000}}))) << "a kept span outside it";
  // Starting exactly 60 s in cuts only at its end.
  const auto late = splitAtKept(c, {{60, 3000}});
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[0].lines.size(), 2u);
  EXPECT_EQ(late[1].from, 5000);
  // A piece of one line lasts 1 s.
  const auto single = splitAtKept({0, 0, 6000, {at(100), at(5000)}, "", "", false}, {{1000, 2000}});
  ASSERT_EQ(single.size(), 2u);
  // The lone line at 100 makes a piece whose to lies one second after its from, not equal to it.
  EXPECT_EQ(single[0].to - single[0].from, 1);
}
