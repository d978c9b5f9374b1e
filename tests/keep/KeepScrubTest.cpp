/*
 * Checks the rule-based judge in KeepScrub, which turns a list of spoken lines into a Judgment: a
 * verdict and a lean, a kind, a confidence, the indices of private lines, a reason and who judged.
 * The table test runs rules() over conversations from Talk.h and a few synthetic inputs. The
 * helper tests pin down ruleRisk, which maps line indices to a risk label, workScore, words and
 * tells. The last test fixes the JSON form of Judgment and Line, including which objects fromJson
 * must reject.
 */
#include "core/Json.h"
#include "keep/KeepScrub.h"
#include "Talk.h"

#include <gtest/gtest.h>

using KeepScrub::Judgment;
using KeepScrub::Line;
using KeepScrub::Verdict;

namespace {
using Talk::riskTalk;
using Talk::said;

// n lines of the same words.
std::vector<Line> repeated(int n, const char* text) {
  // Every copy has an empty speaker, so only the text and the count of lines shape the judgment.
  std::vector<Line> out(static_cast<size_t>(n), Line{QString(), QString::fromUtf8(text)});
  return out;
}
}  // namespace

// Each row fixes all of rules()'s outputs for one kind of conversation, so a change to any
// threshold or weight shows up here as the row it moves.
TEST(KeepScrubRules, EachKindOfTalkTakesItsRow) {
  struct Case {
    const char* what;
    std::vector<Line> lines;
    // The two can differ: the podcast row is unsure as a verdict but leans drop.
    Verdict verdict, lean;
    const char* kind;
    int confidence;
    // Indices into lines; for riskTalk these are 10 and 11, the admission and the password.
    std::vector<int> privateLines;
  };
  const Case cases[] = {
      {"work", Talk::work(), Verdict::keep, Verdict::keep, "work", 75, {}},
      {"family",
       said({"She is so cute this morning, look at her little toes on the blanket.",
             "The doctor said her cough is almost gone, so no more medicine after Friday.",
             "Grandma called and wants to come over for dinner on Sunday night.",
             "He finally slept through the whole night without waking up once.",
             "We should take them to the beach when the weather gets warmer.",
             "Her first word was definitely dada, no matter what your mother says.",
             "I love how they giggle together in the bath every evening."}),
       Verdict::keep, Verdict::keep, "personal", 65, {}},
      {"a toddler",
       said({"Hi there, little bug.", "Love?", "You?", "Up you go.", "Want more of the noodles?", "Oh, you silly goose.",
             "Where is your nose?", "There it is!", "Yummy.", "All gone.", "Do you want the blue cup or the red one?",
             "Okay.", "Careful now.", "Look at the doggy outside.", "Woof woof.", "Bath time soon, sweetie.",
             "No, no, not in your mouth.", "Good job!", "Peekaboo!", "Where did Mama go?", "Here I am.",
             "Night night, little bug."}),
       Verdict::drop, Verdict::drop, "chatter", 70, {}},
      {"one word a line", said({"Yeah.", "Okay.", "Hi.", "What?", "Go.", "Mm."}), Verdict::drop, Verdict::drop, "noise",
       80, {}},
      {"a podcast",
       said({"Welcome back to the show, and thanks to all our listeners for tuning in today from wherever you are.",
             "Before we start, subscribe so you never miss an episode, and tell a friend about us too.",
             "Our guest today has spent twenty years studying whales in the cold northern seas off Norway.",
             "She told us some wonderful stories about the songs they sing to each other across hundreds of miles.",
             "It was a real pleasure to hear her talk about the ocean and all the creatures living there."}),
       Verdict::unsure, Verdict::drop, "media", 50, {}},
      {"work with a risk", riskTalk(), Verdict::keep_scrubbed, Verdict::keep_scrubbed, "work", 75, {10, 11}},
      {"59 words of full lines", repeated(1, "a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j "
                                             "k l m n o p q r s t u v w x y z a b c d e f g"),
       Verdict::drop, Verdict::drop, "noise", 80, {}},
      {"250 words of two-word lines", repeated(125, "uh huh"), Verdict::drop, Verdict::drop, "chatter", 70, {}},
      {"nothing", {}, Verdict::drop, Verdict::drop, "noise", 80, {}},
  };
  // Every case must also report "rules" as its judge, whatever verdict it gets.
  for (const Case& c : cases) {
    const Judgment j = KeepScrub::rules(c.lines, false);
    EXPECT_EQ(j.verdict, c.verdict) << c.what;
    EXPECT_EQ(j.lean, c.lean) << c.what;
    EXPECT_EQ(j.kind, QString::fromLatin1(c.kind)) << c.what;
    EXPECT_EQ(j.confidence, c.confidence) << c.what;
    EXPECT_EQ(j.privateLines, c.privateLines) << c.what;
    EXPECT_EQ(j.by, QStringLiteral("rules")) << c.what;
    // Passing true instead of false must give an identical Judgment for every row, so for these
    // inputs the flag changes nothing.
    EXPECT_EQ(KeepScrub::rules(c.lines, true), j) << c.what;
  }
  // Scoring only the first family line still leaves the whole family talk outside chatter.
  EXPECT_FALSE(KeepScrub::isChatter(cases[1].lines, KeepScrub::workScore({cases[1].lines[0].text})));
  // The reason counts words over all six one-word lines, giving 6.
  EXPECT_EQ(KeepScrub::rules(cases[3].lines, false).reason, QStringLiteral("mostly fragments (6 words)"));
  // 125 lines of "uh huh" are 250 words, printed as 2.0 words a line with one decimal.
  EXPECT_EQ(KeepScrub::rules(cases[7].lines, false).reason, QStringLiteral("chatter with nothing to keep (2.0 words a line)"));
  // The work reason reports work words per 100 with one decimal.
  EXPECT_EQ(KeepScrub::rules(Talk::work(), false).reason, QStringLiteral("people talking (50.8 work words per 100)"));
}

TEST(KeepScrubRules, RiskLinesAreCredentialsAndAdmissionsWithAValue) {
  const std::map<int, QString> risk = KeepScrub::ruleRisk(riskTalk());
  EXPECT_EQ(risk, (std::map<int, QString>{{10, QStringLiteral("admission")}, {11, QStringLiteral("credential")}}));

  // Each text is paired with the label ruleRisk must give it, or nullptr when it must find
  // nothing. Large amounts and a bare sixteen-digit total stay clear, while another sixteen-digit
  // run near "card" is flagged.
  const std::pair<const char*, const char*> cases[] = {
      {"The door code is 9062.", "credential"},
      {"Card 4111 1111 1111 1111 expires next year.", "credential"},
      {"the number 4111-1111-1111-1000 on file", "credential"},
      {"PIN: 2231", "credential"},
      {"we backdated the invoice and my password is x", "credential"},  // the first pattern in order wins
      {"They sent me a verification code by text.", nullptr},
      {"AI spend could hit 2000000000000 dollars.", nullptr},
      {"Two trillion, 2,000,000,000,000.", nullptr},
      {"the total was 4111111111111000 exactly", nullptr},
      {"the card 4111111111111111 again", "credential"},
      {"honestly I admit it was me", "admission"},
      {"Password reset emails are slow.", nullptr},
  };
  // Each text is judged alone as a one-line list, so any hit must sit at index 0.
  for (const auto& [text, label] : cases) {
    const auto found = KeepScrub::ruleRisk({{QString(), QString::fromUtf8(text)}});
    if (label)
      EXPECT_EQ(found, (std::map<int, QString>{{0, QString::fromLatin1(label)}})) << text;
    else
      EXPECT_TRUE(found.empty()) << text;
  }
}

// workScore gives work words per 100 words, counting a word when it starts with a work word.
TEST(KeepScrubRules, WorkWordsNeedOnlyStartAWord) {
  // Both "deals" and "dealers" start with a work word and "and" does not: 2 of 3 words, so 200/3.
  EXPECT_DOUBLE_EQ(KeepScrub::workScore({QStringLiteral("deals and dealers")}), 200.0 / 3);
  // Words are counted across all lines and case is ignored: "Budget" is 1 of 3 words.
  EXPECT_DOUBLE_EQ(KeepScrub::workScore({QStringLiteral("Budget"), QStringLiteral("is fine")}), 100.0 / 3);
  // A work word inside a word, as in "redeal" or "ordeal", does not count.
  EXPECT_DOUBLE_EQ(KeepScrub::workScore({QStringLiteral("a redeal and an ordeal")}), 0);
  // No words gives 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(KeepScrub::workScore({}), 0);
  EXPECT_DOUBLE_EQ(KeepScrub::workScore({QStringLiteral("team")}), 100);
  // Tabs do not split words; phrases count where they stand.
  EXPECT_EQ(KeepScrub::words(QStringLiteral(" a\tb  c ")), (QStringList{QStringLiteral("a\tb"), QStringLiteral("c")}));
  // Two of the three lines carry media tells and "nothing" carries none, so only media appears,
  // with a count of 2.
  EXPECT_EQ(KeepScrub::tells(said({"a podcast episode", "subscribe!", "nothing"})),
            (std::map<QString, int>{{QStringLiteral("media"), 2}}));
}

// encode writes verdict, lean, kind, reason, privateLines, confidence and by in that order;
// fromJson must read that form back.
TEST(KeepScrubRules, AJudgmentKeepsItsSevenKeysInOrderAndOnlyKnownVerdicts) {
  // Fields in aggregate order: verdict, lean, kind, reason, privateLines, confidence, by.
  const Judgment j{Verdict::unsure, Verdict::keep_scrubbed, "work", "a/b \"quoted\"", {10, 11}, 64, "model"};
  const QByteArray bytes = j.encode();
  // The slash in the reason is written escaped as \/ and the quotes as \".
  EXPECT_EQ(bytes, QByteArray(R"({"verdict":"unsure","lean":"keep_scrubbed","kind":"work","reason":"a\/b \"quoted\"",)"
                              R"("privateLines":[10,11],"confidence":64,"by":"model"})"));
  // A round trip through bytes must give back an equal Judgment.
  EXPECT_EQ(Judgment::fromJson(*Json::decodeObject(bytes)), j);

  // Each object breaks one rule: an unknown verdict, a missing confidence, and a non-integer
  // private line.
  for (const char* broken : {R"({"verdict":"maybe","lean":"drop","kind":"","reason":"","privateLines":[],"confidence":1,"by":""})",
                             R"({"verdict":"drop","lean":"drop","kind":"","reason":"","privateLines":[],"by":""})",
                             R"({"verdict":"drop","lean":"drop","kind":"","reason":"","privateLines":[1.5],"confidence":1,"by":""})"})
    EXPECT_FALSE(Judgment::fromJson(*Json::decodeObject(broken))) << broken;
  EXPECT_EQ(KeepScrub::verdictNamed(QStringLiteral("keep_scrubbed")), Verdict::keep_scrubbed);
  // Verdict names match exactly, so a capitalised "Keep" is not a verdict.
  EXPECT_FALSE(KeepScrub::verdictNamed(QStringLiteral("Keep")));
  EXPECT_EQ(Line::fromJson(Line{"You", "hi"}.toJson()), (Line{"You", "hi"}));
  // An object that has only a text field is rejected.
  EXPECT_FALSE(Line::fromJson(*Json::decodeObject(R"({"text":"hi"})")));
}
