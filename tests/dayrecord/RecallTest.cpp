/*
 * Tests lastStretch, the newest run of lines without a long pause, and how whatDidISay and
 * whatDidIMiss pass lines to the attention sink.
 */
#include "DayRecordFixture.h"

namespace {
std::vector<DayLine> at(std::initializer_list<double> times) {
  std::vector<DayLine> out;
  for (double t : times) out.push_back({t, QString::number(t), std::nullopt, std::nullopt});
  return out;
}

std::vector<double> timesOf(const std::vector<DayLine>& lines) {
  std::vector<double> out;
  for (const DayLine& l : lines) out.push_back(l.t);
  return out;
}

// Records the lines handed to each sink call, one entry per call.
struct Panel : AttentionSink {
  std::vector<std::vector<DayLine>> said, missed;
  void justSaid(const std::vector<DayLine>& lines) override { said.push_back(lines); }
  void whatDidIMiss(const std::vector<DayLine>& recent) override { missed.push_back(recent); }
};
}  // namespace

TEST(Recall, LastStretchTable) {
  struct Case {
    std::vector<DayLine> lines;
    std::vector<double> stretch;
  };
  const std::vector<Case> cases{
      {{}, {}},
      {at({42}), {42}},
      {at({0, 100, 400, 500}), {400, 500}},
      {at({500, 0, 400, 100}), {400, 500}},  // unsorted in, sorted out
      {at({0, 170, 340, 510, 680, 850, 1020}), {170, 340, 510, 680, 850, 1020}},  // the span ends it
  };
  // With a 180 s gap and a 900 s span: in 0, 100, 400, 500 the 300 s pause after 100 leaves 400
  // and 500; in the 170 s steps, 0 is more than 900 s before 1020 and drops out.
  for (const Case& c : cases) EXPECT_EQ(timesOf(DayMemory::lastStretch(c.lines, 180, 900)), c.stretch);
}

TEST_F(DayRecordTest, WhatDidISayHandsTheLastStretchWithHeldDictationToThePanel) {
  Panel panel;
  memory->attention = &panel;
  const double t0 = clock.now();
  memory->recentLines = at({t0, t0 + 100, t0 + 500});
  memory->heldDictation = at({t0 + 400});
  clock.setNow(t0 + 510);
  memory->whatDidISay();
  memory->whatDidIMiss();
  ASSERT_EQ(panel.said.size(), 1u);
  // Held dictation joins the recent lines for whatDidISay: 400 and 500 form the last stretch,
  // while the 400 s pause after 100 cuts off the rest.
  EXPECT_EQ(timesOf(panel.said[0]), (std::vector<double>{t0 + 400, t0 + 500}));
  ASSERT_EQ(panel.missed.size(), 1u);
  // whatDidIMiss hands over the recent lines as they are, without the held dictation.
  EXPECT_EQ(timesOf(panel.missed[0]), (std::vector<double>{t0, t0 + 100, t0 + 500}));
}
