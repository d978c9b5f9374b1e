#include "capture/LayeredBaseline.h"

#include <gtest/gtest.h>

namespace {
struct Emitted {
  QString text;
  double t;
  bool operator==(const Emitted&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Emitted& e) { return o << e.text.toStdString() << " @" << e.t; }

struct Recorded {
  LayeredBaseline b;
  std::vector<Emitted> out;
  Recorded() {
    b.emit = [this](const QString& text, double t) { out.push_back({text, t}); };
  }
};
}  // namespace

TEST(LayeredBaseline, AnUncoveredPhraseIsEmittedSixSecondsOnWithItsOwnTime) {
  Recorded r;
  r.b.layeredFinal("nobody else wrote these words down", 100);
  r.b.tick(105);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.b.hasPending());
  r.b.tick(106);
  EXPECT_EQ(r.out, (std::vector<Emitted>{{"nobody else wrote these words down", 100}}));
  EXPECT_FALSE(r.b.hasPending());
}

TEST(LayeredBaseline, AChangingVolatileHoldsThePhraseUntilTheLastCheck) {
  const QString phrase = "the deposit for the villa is due on friday";
  for (bool finalised : {true, false}) {
    SCOPED_TRACE(finalised ? "finalised" : "never finalised");
    Recorded r;
    r.b.layeredFinal(phrase, 100);
    // The call transcriber's volatile text keeps changing and holds the words.
    const QStringList volatiles{phrase + " um", phrase, phrase + " uh", phrase + " so"};
    double at = 101;
    std::vector<int> triesAfter;
    for (double check : {106.0, 112.0, 118.0}) {
      r.b.splitHeard("call", "", volatiles[triesAfter.size()], at);
      r.b.tick(check);
      ASSERT_TRUE(r.out.empty()) << check;
      ASSERT_EQ(r.b.pending().size(), 1u);
      triesAfter.push_back(r.b.pending()[0].tries);
      at = check;
    }
    EXPECT_EQ(triesAfter, (std::vector<int>{1, 2, 3}));
    r.b.splitHeard("call", finalised ? phrase : "", volatiles[3], 120);
    r.b.tick(123);
    EXPECT_TRUE(r.out.empty());
    r.b.tick(124);
    if (finalised) {
      EXPECT_TRUE(r.out.empty());
    } else {
      // The last check ignores the volatile text.
      EXPECT_EQ(r.out, (std::vector<Emitted>{{phrase, 100}}));
    }
    EXPECT_FALSE(r.b.hasPending());
  }
}

TEST(LayeredBaseline, APhraseNotYetDueHoldsBackLaterOnes) {
  Recorded r;
  r.b.layeredFinal("first phrase nobody wrote at all", 100);
  r.b.splitHeard("call", "", "first phrase nobody wrote", 101);  // the volatile text changes the answer
  r.b.layeredFinal("completely different words spoken here", 100.5);
  r.b.tick(106.5);  // the first goes back with a try; the second is decided
  EXPECT_EQ(r.out, (std::vector<Emitted>{{"completely different words spoken here", 100.5}}));
  r.b.layeredFinal("third phrase also nobody wrote", 103);
  r.b.tick(109);  // the first (due at 112) heads the queue, so the third waits
  EXPECT_EQ(r.out.size(), 1u);
  EXPECT_EQ(r.b.pending().size(), 2u);
}

TEST(LayeredBaseline, CountsAndTextsPerSourceWithFreshVolatileAndPrune) {
  LayeredBaseline b;
  b.splitHeard("call", "one two three", "", 100);
  b.splitHeard("call", "four five", "six seven", 110);
  b.splitHeard("me", "", "don't stop", 100);
  b.layeredFinal("a b c", 100);
  b.layeredFinal("d", 200);

  EXPECT_EQ(b.words("call", 0, 112), 7);
  EXPECT_EQ(b.words("call", 105, 126), 2);  // the volatile changed 16 s ago
  EXPECT_EQ(b.words("me", 0, 115), 3);      // "don", "t", "stop"
  EXPECT_EQ(b.words("me", 0, 116), 0);
  EXPECT_EQ(b.layeredWords(0), 4);
  EXPECT_EQ(b.layeredWords(150), 1);

  EXPECT_EQ(b.wrote("call", 100, 110), "one two three four five");  // both ends included
  EXPECT_EQ(b.wrote("call", 101, 109), "");
  EXPECT_EQ(b.wrote("call", 100, 110, true, 120), "one two three four five six seven");
  b.splitHeard("call", "", "", 121);
  EXPECT_EQ(b.wrote("call", 100, 200, true, 121), "one two three four five");  // an empty volatile adds nothing

  b.tick(411);  // finals and layered phrases older than 300 s go
  EXPECT_EQ(b.words("call", 0, 411), 0);
  EXPECT_EQ(b.wrote("call", 0), "");
  EXPECT_EQ(b.layeredWords(0), 1);
}

TEST(LayeredBaseline, ResetEmptiesEverythingButKeepsEmit) {
  Recorded r;
  r.b.splitHeard("call", "written", "", 100);
  r.b.layeredFinal("some words nobody wrote here", 100);
  r.b.reset();
  EXPECT_FALSE(r.b.hasPending());
  EXPECT_EQ(r.b.words("call", 0, 100), 0);
  r.b.layeredFinal("more words nobody wrote now", 200);
  r.b.tick(206);
  EXPECT_EQ(r.out.size(), 1u);
}

// The call-layer fixtures the always-on self-test also runs.
TEST(LayeredBaseline, WaitsForPhrasesInProgressAndGivesUpOnStalledOnes) {
  {
    Recorded r;
    r.b.layeredFinal("we closed the two villas in tulum last week", 100);
    r.b.splitHeard("call", "", "We closed the two villas in Tulum last week", 101);
    r.b.layeredFinal("hi everybody I am Dorian and we met in Istanbul", 102);
    r.b.tick(104);
    EXPECT_TRUE(r.out.empty());
    r.b.tick(109);
    ASSERT_EQ(r.out.size(), 1u);
    EXPECT_TRUE(r.out[0].text.contains("Dorian"));
    EXPECT_EQ(r.out[0].t, 102);
    EXPECT_EQ(r.b.layeredWords(0), 19);
    EXPECT_EQ(r.b.words("call", 0, 109), 9);
    EXPECT_EQ(r.b.words("me", 0, 109), 0);
  }
  {
    Recorded r;
    r.b.splitHeard("me", "", "the deposit for the villa is due on friday", 200);
    r.b.layeredFinal("the deposit for the villa is due on Friday", 201);
    r.b.tick(208);
    EXPECT_TRUE(r.out.empty());
    for (double t : {214.0, 222.0, 230.0}) r.b.tick(t);
    EXPECT_EQ(r.out.size(), 1u);
    EXPECT_EQ(r.b.words("me", 0, 230), 0);
  }
  {
    Recorded r;
    r.b.splitHeard("me", "", "the deposit for the villa is due", 300);
    r.b.layeredFinal("the deposit for the villa is due on Friday", 301);
    r.b.tick(308);
    r.b.splitHeard("me", "The deposit for the villa is due on Friday.", "", 310);
    r.b.tick(314);
    r.b.tick(330);
    EXPECT_TRUE(r.out.empty());
  }
}
