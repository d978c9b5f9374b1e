#include "capture/LayerCover.h"

#include <gtest/gtest.h>

using LayerCover::missed;

namespace {
const QString kEscrow = QStringLiteral("We closed the two villas in Tulum last week and the third one is in escrow");
const QStringList kCoverA{kEscrow, QString()};
const QStringList kCoverB{kEscrow, QStringLiteral("um yeah so")};
constexpr int run = 6;
}  // namespace

TEST(LayerCover, TokensAreLowerCasedRunsOfLettersMarksAndNumbers) {
  EXPECT_EQ(LayerCover::tokens("Don't stop, Jay-Z!"), (QStringList{"don", "t", "stop", "jay", "z"}));
  EXPECT_EQ(LayerCover::tokens(QStringLiteral("Ça va? Straße 42\u00a0km")), (QStringList{"ça", "va", "straße", "42", "km"}));
  // A combining accent stays inside its word; an emoji parts words.
  EXPECT_EQ(LayerCover::tokens(QStringLiteral("cafe\u0301\U0001F600ok")), (QStringList{QStringLiteral("cafe\u0301"), "ok"}));
  EXPECT_TRUE(LayerCover::tokens(" ... !? ").isEmpty());
}

TEST(LayerCover, MissedWordsOfAPhraseAgainstItsCover) {
  struct Case {
    const char* why;
    QString phrase;
    QStringList cover;
    std::optional<QString> missed;
  } cases[] = {
      {"already written", "we shipped the new build on monday",
       {"we shipped the new build on monday and the tests pass"}, std::nullopt},
      {"exactly half covered: the tail of 7 words is kept",
       "we shipped the new build on monday can you send the notes tonight please",
       {"we shipped the new build on monday and the tests pass"}, "can you send the notes tonight please"},
      {"two trailing words are fewer than 3", "we shipped the new build on monday okay great",
       {"we shipped the new build on monday and the tests pass"}, std::nullopt},
      {"a one-word reply nobody wrote", "Sure.", {"are you coming tomorrow"}, "Sure."},
      {"a one-word reply already written", "Sure.", {"sure thing see you then"}, std::nullopt},
      {"empty phrase", "", {"anything"}, std::nullopt},
      {"punctuation only", " ... !? ", {""}, std::nullopt},
      {"a lone matching pair in a long phrase is an island", "I left my keys at the front desk again today",
       {"see you at the office"}, "I left my keys at the front desk again today"},
      {"a lone match in a short phrase is not an island", "at the front desk", {"see you at the office"},
       std::nullopt},
      {"5 missed words inside are fewer than 6", "one two three alpha bravo charlie delta echo eight nine ten",
       {"one two three four five six seven eight nine ten"}, std::nullopt},
      {"6 missed words inside are kept", "one two three alpha bravo charlie delta echo foxtrot eight nine ten",
       {"one two three four five six seven eight nine ten"}, "alpha bravo charlie delta echo foxtrot"},
      {"two words at the head are too few", "sure thing one two three four five six seven",
       {"one two three four five six seven"}, std::nullopt},
      {"three words at the head suffice", "yes sure thing one two three four five six seven",
       {"one two three four five six seven"}, "yes sure thing"},
      {"two kept stretches", "alpha bravo charlie one two three four five six seven eight nine ten delta echo foxtrot",
       {"one two three four five six seven eight nine ten eleven twelve"},
       QStringLiteral("alpha bravo charlie \u2026 delta echo foxtrot")},
      {"line feeds part words too", "yes sure\nthing one two three four five six seven",
       {"one two three four five six seven"}, "yes sure thing"},
      {"the call's phrase is not written twice", "we closed the two villas in tulum last week", kCoverA, std::nullopt},
      {"a phrase neither wrote is kept, small shared words or not",
       "Um but so hi everybody, um I'm Dorian. We met Sara in Istanbul.", kCoverB,
       "Um but so hi everybody, um I'm Dorian. We met Sara in Istanbul."},
      {"a reply inside a phrase the other side mostly said",
       "we closed the two villas in tulum last week great what is blocking the third villa today", kCoverA,
       "great what is blocking the third villa today"},
      {"two stray words beside a carried phrase", "we closed the two villas in tulum last week okay great", kCoverA,
       std::nullopt},
      {"a one-word reply nothing wrote", "No.", kCoverB, "No."},
      {"a one-word reply already written", "Yeah.", kCoverB, std::nullopt},
      {"two hearings of a sentence differing by a word", "send the signed lease tomorrow",
       {"send the signed release tomorrow"}, std::nullopt},
      {"a three-word tail reply", "we closed the two villas in tulum last week yes send the contract", kCoverA,
       "yes send the contract"},
      {"a different sentence sharing small words",
       "so the third one is what I wanted to ask you about before we wrap up today", kCoverA,
       "so the third one is what I wanted to ask you about before we wrap up today"},
  };
  for (const Case& c : cases) EXPECT_EQ(missed(c.phrase, c.cover, run), c.missed) << c.why;
}
