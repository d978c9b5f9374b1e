/*
 * Tests the judge that decides when a captured frame is still enough to read and whether its words
 * make a new slide, together with the frame helpers it rests on. observe takes one 576-byte grey
 * thumbnail per capture and answers unsettled until the picture has held still, then readText
 * once, then alreadyJudged until it changes. judge takes that thumbnail with its words and answers
 * keep, replaceLast or skip with a reason, against the frames it has kept so far, which forget can
 * remove.
 */
#include "calls/MeetingWindowFinder.h"
#include "calls/SnapshotJudge.h"

#include <gtest/gtest.h>

namespace {
using V = SnapshotJudge::Verdict;
using D = SnapshotJudge::Decision;

// 576 grey bytes, the thumbnail size that SnapshotTaker::thumbnail produces.
QByteArray uniform(int grey) { return QByteArray(576, static_cast<char>(grey)); }
SnapshotFrame frame(int grey, const QStringList& words) { return {uniform(grey), words}; }

const QStringList A = SnapshotFrame::wordsFrom(QStringLiteral(
    "Q3 revenue grew 18 percent driven by repeat bookings and partner referrals across all regions"));
const QStringList B = SnapshotFrame::wordsFrom(QStringLiteral(
    "Hiring plan: two engineers, one designer, a head of partnerships, and a finance lead by January"));
const QStringList APlus = A + QStringList{QStringLiteral("margin"), QStringLiteral("expanded")};
}  // namespace

TEST(SnapshotJudge, APictureIsReadOnceItHeldStillForThreeCapturesAndAgainAfterAChange) {
  SnapshotJudge judge;
  std::vector<V> got;
  // The fourth identical capture is answered alreadyJudged, so a still picture is offered for
  // reading only once.
  for (int i = 0; i < 4; ++i) got.push_back(judge.observe(uniform(200)));
  EXPECT_EQ(got, (std::vector<V>{V::unsettled, V::unsettled, V::readText, V::alreadyJudged}));
  // Within the settle distance is still; 1.5 is the edge.
  EXPECT_EQ(judge.observe(QByteArray(288, char(200)) + QByteArray(288, char(203))), V::alreadyJudged);
  // A step of 10 greys breaks the stillness, and three more captures are needed before it is read
  // again.
  EXPECT_EQ(judge.observe(uniform(210)), V::unsettled);
  EXPECT_EQ(judge.observe(uniform(210)), V::unsettled);
  EXPECT_EQ(judge.observe(uniform(210)), V::readText);
}

TEST(SnapshotJudge, MovingVideoIsNeverOfferedForReading) {
  SnapshotJudge judge;
  for (int n = 0; n < 30; ++n) {
    QByteArray noise(576, 0);
    // Each byte falls between 108 and 132 and changes from one capture to the next, so no run of
    // frames ever settles.
    for (qsizetype k = 0; k < noise.size(); ++k) noise[k] = static_cast<char>((7919 * k + 104729LL * n) % 25 + 108);
    EXPECT_NE(judge.observe(noise), V::readText) << n;
  }
}

TEST(SnapshotJudge, DecidesSlidesByWordFloorLookWordsAndBuilds) {
  SnapshotJudge judge;
  const QStringList gallery = SnapshotFrame::wordsFrom(QStringLiteral("Pat Tester  Sam Sample  Jo Example"));
  // The three names split into 6 words, below the floor of 10.
  EXPECT_EQ(judge.judge(frame(40, gallery)), D::skip(QStringLiteral("only 6 words, below 10: not a slide")));
  EXPECT_EQ(judge.judge(frame(200, A)), D::keep());
  EXPECT_EQ(judge.judge(frame(90, B)), D::keep());
  // Grey 201 beside the kept 200 with the same words counts as the same look; at grey 20 the look
  // differs but the words match snapshot 2.
  EXPECT_EQ(judge.judge(frame(201, A)), D::skip(QStringLiteral("looks the same as snapshot 1")));
  EXPECT_EQ(judge.judge(frame(20, B)), D::skip(QStringLiteral("same words as snapshot 2")));
  EXPECT_EQ(judge.kept().size(), 2u);

  SnapshotJudge build;
  EXPECT_EQ(build.judge(frame(200, A)), D::keep());
  // APlus is A with two words added: a build, so the last kept frame is replaced and takes the new
  // words.
  EXPECT_EQ(build.judge(frame(196, APlus)), D::replaceLast());
  ASSERT_EQ(build.kept().size(), 1u);
  EXPECT_EQ(build.kept()[0].words, APlus);
  // The same words again is no build: nothing was added.
  EXPECT_EQ(build.judge(frame(196, APlus)), D::skip(QStringLiteral("looks the same as snapshot 1")));
  build.forget(0);
  // Once kept frame 0 is forgotten, nothing is left to match, so the same frame is kept anew.
  EXPECT_EQ(build.judge(frame(196, APlus)), D::keep());
}

TEST(SnapshotJudge, WithTheRulesOffANearCopyIsKept) {
  // With these constructor values the near copy at grey 201 is kept as a second snapshot.
  SnapshotJudge judge(1.5, 2, 0, -1, 2, 2, 14);
  EXPECT_EQ(judge.judge(frame(200, A)), D::keep());
  EXPECT_EQ(judge.judge(frame(201, A)), D::keep());
  EXPECT_EQ(judge.kept().size(), 2u);
}

TEST(SnapshotJudge, MeasuresAndSplitsAndForgetsOnlyWhatIsThere) {
  EXPECT_EQ(SnapshotFrame::distance(uniform(7), uniform(7)), 0);
  // Distance is 4 for greys 200 and 196; an empty input or a length other than 576 gives the
  // maximum of 255.
  EXPECT_EQ(SnapshotFrame::distance(uniform(200), uniform(196)), 4);
  EXPECT_EQ(SnapshotFrame::distance(uniform(7), {}), 255);
  EXPECT_EQ(SnapshotFrame::distance({}, {}), 255);
  EXPECT_EQ(SnapshotFrame::distance(uniform(7), QByteArray(575, 7)), 255);
  EXPECT_EQ(SnapshotFrame::overlap({}, {}), 1.0);
  EXPECT_DOUBLE_EQ(SnapshotFrame::overlap({"a", "b", "b"}, {"b", "c"}), 1.0 / 3);
  // Words are lower-cased and stripped of punctuation and bullets; one-character words such as "A"
  // and "x" are dropped, while "x2" stays.
  EXPECT_EQ(SnapshotFrame::wordsFrom(QStringLiteral("A • Revenue, 2026!")), (QStringList{"revenue", "2026"}));
  // A combining accent is part of its word; a dash is not.
  EXPECT_EQ(SnapshotFrame::wordsFrom(QString::fromUtf8("D\xC3\x9CR cafe\xCC\x81\xE2\x80\x94na x2 x")),
            (QStringList{QString::fromUtf8("d\xC3\xBCr"), QString::fromUtf8("cafe\xCC\x81"), "na", "x2"}));

  SnapshotJudge judge;
  judge.judge(frame(200, A));
  // Indexes outside the kept list are ignored.
  judge.forget(-1);
  judge.forget(1);
  EXPECT_EQ(judge.kept().size(), 1u);
}

TEST(SnapshotSelfTests, BothPassAndPrintOnlyTheirPassLines) {
  QStringList lines;
  auto line = [&](const QString& l) { lines << l; };
  EXPECT_TRUE(SnapshotJudge::selftest(line));
  EXPECT_TRUE(MeetingWindowFinder::selftest(line));
  // Each self-test reports through the callback with exactly one PASS line.
  EXPECT_EQ(lines, (QStringList{
                       "PASS snapshots: settle, text, duplicate, revisit, build and forget rules (inert control can fail)",
                       "PASS meeting-window: call windows outrank tabs and home windows, post-attendee pages ignored, "
                       "pick sticks (inert control can fail)"}));
}
