/*
 * Tests YouHold, which holds the owner's microphone phrases and decides on later ticks which words
 * are the owner's and which only repeat the call audio. The tests also cover its static helpers
 * for matching, time windows, voice levels and call activity. Wired connects a hold to a real
 * LayeredBaseline. Its tick and flush pass lambdas that ask the baseline what "call" wrote between
 * two times, and the hold's emit and left callbacks are recorded in Out. Tests put call text in
 * with splitHeard, give the hold a phrase with heard, then tick at chosen times to see when the
 * phrase is decided, and whether it is emitted, trimmed or left out.
 */
#include "capture/LayeredBaseline.h"
#include "capture/YouHold.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {
struct Out {
  // Each entry is (text kept, heard time).
  std::vector<std::pair<QString, double>> emitted;
  // Each entry is (number of words left out, heard time), e.g. {6, 100} for a six-word phrase
  // heard at 100.
  std::vector<std::pair<int, double>> left;
};

// A hold wired as the shell wires it: the call text comes from a real
// layered baseline.
struct Wired {
  YouHold hold;
  LayeredBaseline layered;
  Out out;
  Wired() {
    hold.emit = [this](const QString& text, double t) { out.emitted.push_back({text, t}); };
    hold.left = [this](int n, double t) { out.left.push_back({n, t}); };
  }
  void tick(double now) {
    // The hold chooses whether volatile call text counts; `now` is captured so the baseline judges
    // at the tick's own time.
    hold.tick(now, [this, now](bool withVolatile, double since, double until) {
      return layered.wrote("call", since, until, withVolatile, now);
    });
  }
  void flush(double now) {
    // A flush always asks for final call text only.
    hold.flush([this, now](double since, double until) { return layered.wrote("call", since, until, false, now); });
  }
};

std::vector<float> tone(float amplitude) {
  // 4800 samples of a sine at the given amplitude; an amplitude of 0 gives silence.
  std::vector<float> v(4800);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = amplitude * std::sin(0.05f * static_cast<float>(i));
  return v;
}
}  // namespace

TEST(YouHold, EmitsAtOnceWithoutCallAudio) {
  Wired w;
  // The text is trimmed before it is emitted, and the blank phrase at 102 emits nothing and is not
  // held.
  w.hold.heard("  I'll call you back  ", 100, false);
  w.hold.heard(" \n ", 102, true);
  EXPECT_EQ(w.out.emitted, (std::vector<std::pair<QString, double>>{{"I'll call you back", 100}}));
  EXPECT_TRUE(w.hold.held().empty());
}

// A command is held whatever the levels say: the call audio's own copy of it
// (the far side heard through the speakers) is left, the owner's is obeyed
// once the call's transcriber has had its chance.
TEST(YouHold, ACommandTheCallAudioAlsoSaidIsLeftAndOneSaidAloneIsEmitted) {
  const QString command = "please go off the record now";
  struct Case {
    const char* why;
    QString callFinal, callVolatile;
    double callAt;
    double decidedBy;  // the first tick that decides
    bool emitted;
  } cases[] = {
      {"the far side said it first", command, "", 99.5, 100, false},
      {"the far side's copy is still volatile", "", "go off the record", 99.9, 100, false},
      {"the far side's copy comes later", command, "", 102, 102, false},
      {"the far side talked of something else, then on", "we signed the lease", "", 100.5,
       100 + YouHold::echoAfter + 1, true},
      {"the call said nothing since", "", "", 0, 100 + YouHold::commandLongest, true},
      {"the far side's copy is outside the echo window", command, "", 100 - YouHold::echoBefore - 1,
       100 + YouHold::commandLongest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Wired w;
    w.hold.heard(command, 100, false);  // the levels call the call quiet
    ASSERT_EQ(w.hold.held().size(), 1u);
    // Cases with callAt after 100 add their call text only after the first tick, to show the hold
    // waits for it.
    const bool later = c.callAt > 100;
    if (!later && (!c.callFinal.isEmpty() || !c.callVolatile.isEmpty()))
      w.layered.splitHeard("call", c.callFinal, c.callVolatile, c.callAt);
    w.tick(100);
    if (c.decidedBy > 100) {
      // A tick just before decidedBy must leave the phrase still held.
      w.tick(c.decidedBy - 0.1);
      EXPECT_EQ(w.hold.held().size(), 1u) << "decided early";
    }
    if (later) {
      w.layered.splitHeard("call", c.callFinal, c.callVolatile, c.callAt);
      // An extra call final past echoAfter shows the far side has moved on, which decides the
      // command.
      if (c.emitted) w.layered.splitHeard("call", "and then some more", "", 100 + YouHold::echoAfter + 1);
    }
    w.tick(c.decidedBy);
    EXPECT_TRUE(w.hold.held().empty());
    using Emitted = std::vector<std::pair<QString, double>>;
    using Left = std::vector<std::pair<int, double>>;
    const Emitted emitted = c.emitted ? Emitted{{command, 100}} : Emitted{};
    // A command left out counts its six words at its heard time.
    const Left left = c.emitted ? Left{} : Left{{6, 100}};
    EXPECT_EQ(w.out.emitted, emitted);
    EXPECT_EQ(w.out.left, left);
  }
}

TEST(YouHold, AHeldPhraseKeepsOnlyWhatTheCallAudioDidNotSay) {
  struct Case {
    const char* why;
    QString phrase;
    QString call;
    std::vector<std::pair<QString, double>> emitted;
    std::vector<std::pair<int, double>> left;
  } cases[] = {
      {"all of it was the call's", "we signed the lease on friday", "we signed the lease on friday", {}, {{6, 100}}},
      {"none of it was the call's", "I think the numbers look fine", "see you at the office tomorrow",
       {{"I think the numbers look fine", 100}}, {}},
      {"a reply at the head of their words", "yes absolutely let's do that we signed the lease on friday",
       "we signed the lease on friday", {{"yes absolutely let's do that", 100}}, {{6, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Wired w;
    w.layered.splitHeard("call", c.call, "", 99);
    w.hold.heard(c.phrase, 100, true);
    // A phrase heard at 100 is still undecided at 103.9 and decided by the tick at 104.
    w.tick(103.9);
    EXPECT_TRUE(w.out.emitted.empty() && w.out.left.empty());
    w.tick(104);
    EXPECT_EQ(w.out.emitted, c.emitted);
    EXPECT_EQ(w.out.left, c.left);
    EXPECT_TRUE(w.hold.held().empty());
  }
}

TEST(YouHold, MineReadsNegationsAndShortReplies) {
  struct Case {
    QString phrase, call;
    std::optional<QString> mine;
  } cases[] = {
      {"we never signed the lease", "we signed the lease", "we never signed the lease"},
      {"we signed the lease", "we never signed the lease", std::nullopt},
      {"we don't agree", "we don't agree", std::nullopt},
      {"Sounds good.", "it sounds like a good plan", "Sounds good."},
      {"Sounds good.", "that sounds good to me", std::nullopt},
      {"yeah right", "yeah", "yeah right"},  // the call said fewer words
      {"  ok  ", "", "ok"},
      {"...", "anything", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(YouHold::mine(c.phrase, c.call), c.mine) << c.phrase.toStdString();
}

TEST(YouHold, AShortReplyIsComparedOnlyWithCallAudioCloseAroundIt) {
  // Traced windows: "yeah" at 100 spans 94 to 106, and four words at 100 span 55 to 112.
  EXPECT_EQ(YouHold::window("yeah", 100).since, 94);
  EXPECT_EQ(YouHold::window("yeah", 100).until, 106);
  EXPECT_EQ(YouHold::window("one two three four", 100).since, 55);
  EXPECT_EQ(YouHold::window("one two three four", 100).until, 112);

  Wired w;
  w.layered.splitHeard("call", "yeah", "", 88);  // 12 s before: outside the window
  w.hold.heard("yeah", 100, true);
  w.layered.splitHeard("call", "yeah", "", 107);  // the other side repeating it after the window
  // Neither call "yeah" lies within 94 to 106, so the owner's is emitted at 104.
  w.tick(104);
  EXPECT_EQ(w.out.emitted, (std::vector<std::pair<QString, double>>{{"yeah", 100}}));
}

TEST(YouHold, WaitsWhileTheCallsVolatileTextDiffersThenLeavesTheCallsWordsOut) {
  Wired w;
  w.layered.splitHeard("call", "", "we signed the lease on", 101);
  w.hold.heard("we signed the lease on friday", 100, true);
  // At 104 the call's volatile text differs from the phrase, so the hold waits and counts one try;
  // the final at 106 then lets the tick at 108 leave all six words out.
  w.tick(104);
  ASSERT_EQ(w.hold.held().size(), 1u);
  EXPECT_EQ(w.hold.held()[0].tries, 1);
  w.layered.splitHeard("call", "we signed the lease on friday", "", 106);
  w.tick(108);
  EXPECT_TRUE(w.out.emitted.empty());
  EXPECT_EQ(w.out.left, (std::vector<std::pair<int, double>>{{6, 100}}));
}

TEST(YouHold, ADuePhraseIsDecidedWhileAnEarlierOneWaits) {
  Wired w;
  w.layered.splitHeard("call", "", "we are still talking about", 99);
  w.hold.heard("we are still talking about the budget", 100, true);  // the volatile differs: waits
  w.hold.heard("completely my own words here", 101, true);
  // The phrase at 101 is decided by 105 while the one at 100 keeps waiting on the volatile text.
  w.tick(105);
  EXPECT_EQ(w.out.emitted, (std::vector<std::pair<QString, double>>{{"completely my own words here", 101}}));
  ASSERT_EQ(w.hold.held().size(), 1u);
  EXPECT_EQ(w.hold.held()[0].t, 100);
}

TEST(YouHold, FlushEmitsTheOwnersPartsAtTheirTimesAndReportsNothingLeft) {
  Wired w;
  w.layered.splitHeard("call", "we signed the lease on friday", "", 99);
  w.hold.heard("yes absolutely let's do that we signed the lease on friday", 100, true);
  w.hold.heard("we signed the lease on friday", 101, true);
  w.hold.heard("and the keys", 102, true);
  // The flush decides every phrase at once: the reply before the call's words is kept, the exact
  // repeat is dropped, the third is kept, and nothing is reported as left.
  w.flush(103);
  EXPECT_EQ(w.out.emitted, (std::vector<std::pair<QString, double>>{{"yes absolutely let's do that", 100},
                                                                    {"and the keys", 102}}));
  EXPECT_TRUE(w.out.left.empty());
  EXPECT_TRUE(w.hold.held().empty());
}

TEST(YouHold, TalkerLevelComparesTheLoudHalfWithTheCallsTypicalLevel) {
  auto secs = [](std::initializer_list<float> dbs) {
    // One LevelBook::Sec per second from t = 0, with the same dB in all three level fields.
    std::vector<LevelBook::Sec> out;
    long long t = 0;
    for (float d : dbs) out.push_back({t++, d, d, d});
    return out;
  };
  const auto call = secs({-20, -20, -21, -19, -20, -22, -18, -20, -60, -60});
  EXPECT_TRUE(YouHold::talkerLevel(secs({-80}), secs({-20, -20, -20, -20, -20, -20, -20})));  // 7 talking seconds
  EXPECT_TRUE(YouHold::talkerLevel({}, call));
  // The loud half of the phrase, -31 and -30, is close enough to the call's typical -20 to count
  // as a talker.
  EXPECT_TRUE(YouHold::talkerLevel(secs({-70, -70, -31, -30}), call));
  EXPECT_FALSE(YouHold::talkerLevel(secs({-70, -40, -40, -41}), call));  // 20 dB under: the owner's voice played back
  EXPECT_TRUE(YouHold::talkerLevel(secs({-32}), call));
  // Against a typical -20, a phrase at -32 counts as a talker and one at -33 does not.
  EXPECT_FALSE(YouHold::talkerLevel(secs({-33}), call));
}

TEST(YouHold, CallActiveLooksBackSevenSecondsForAShortPhraseAndThirtyThreeForALongOne) {
  FakeClock clock;
  LevelBook book(clock);
  // The call talks loudly 20 to 30 s before "now" (uptime 1000) and is silent since.
  for (int s = 960; s <= 1000; ++s) book.note("sys", tone(s >= 970 && s < 980 ? 0.3f : 0.0f), 0, s);
  QStringList hundred;
  for (int i = 0; i < 100; ++i) hundred << "word";
  struct Case {
    QString phrase;
    double up;
    bool active;
  } cases[] = {
      {"yes", 999.5, false},                     // 992 to 999: quiet
      {"yes", 985.5, true},                      // 978 to 985
      {hundred.join(' '), 999.5, true},          // 966 to 999 reaches the talk
      {"one two three four five six seven eight nine", 999.5, false},  // 3.6 s: still 7
      {hundred.mid(0, 20).join(' '), 999.5, false},  // 8 + 3 = 11 s: 988 to 999
  };
  // `up` is the uptime at which the phrase ends; the lookback grows with the phrase's word count,
  // as the cases trace.
  for (const Case& c : cases) EXPECT_EQ(YouHold::callActive(book, c.phrase, c.up), c.active) << c.phrase.size() << " " << c.up;
}
