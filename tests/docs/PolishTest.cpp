/*
 * Exercises the check that decides whether a model's tidied passage may replace the spoken one,
 * the word, negation and number extractors that check compares, and the single model request that
 * produces the tidied text. polishAccepted is driven by tables of spoken and rewritten pairs, the
 * extractors are called directly, and polish runs on a second thread against a scripted fake model
 * whose recorded requests show exactly what was sent.
 */
#include "docs/Polish.h"
#include "platform/model/FakeLanguageModel.h"

#include <future>
#include <gtest/gtest.h>

using namespace ConversationDocs;

namespace {
const QString villa =
    QStringLiteral("so we we did not um approve the twenty five thousand dollar deposit for the villa yet");

// Runs polish on a new thread and blocks on get(), so the model and passage captured by reference
// outlive the call.
std::optional<QString> polishElsewhere(LanguageModel& model, const QString& passage) {
  return std::async(std::launch::async, [&] { return polish(model, passage); }).get();
}
}  // namespace

// Every rewrite is judged against the same spoken source: a numeral for the spoken amount or a
// dropped amount passes, while a lost negation, a changed amount, an added name, an unrelated
// summary or an empty or blank reply fails.
TEST(Polish, AcceptedOnlyWhenNoFactChanged) {
  const std::pair<const char*, bool> cases[] = {
      {"We did not approve the $25,000 deposit for the villa yet.", true},
      {"We did not approve the deposit for the villa yet.", true},  // an amount may be left out
      {"We did approve the twenty five thousand dollar deposit for the villa yet.", false},
      {"We did not approve the $30,000 deposit for the villa yet.", false},
      {"We did not approve the deposit for the villa yet, said Ingrid", false},
      {"The meeting covered several financial topics in depth.", false},
      {"", false},
      {"  \n", false},
  };
  for (const auto& [polished, accepted] : cases) EXPECT_EQ(polishAccepted(villa, QString::fromUtf8(polished)), accepted) << polished;
}

TEST(Polish, LengthNegationsAndCapitalLetters) {
  // Up to twice the source plus 40 characters, counted as a person counts them.
  const QString source = QStringLiteral("we go");
  // The source has 5 characters, so the cap is 2 × 5 + 40 = 50: two letters, 46 spaces and two
  // letters make 50 and pass, and one more space fails.
  EXPECT_TRUE(polishAccepted(source, QStringLiteral("we") + QString(46, QLatin1Char(' ')) + QStringLiteral("go")));
  EXPECT_FALSE(polishAccepted(source, QStringLiteral("we") + QString(47, QLatin1Char(' ')) + QStringLiteral("go")));
  // The e and its combining accent count as one character, so the source is 7 long and the rewrite
  // of 2 + 48 + 4 = 54 sits exactly on 2 × 7 + 40.
  const QString accented = QStringLiteral("we go e\u0301");
  EXPECT_TRUE(polishAccepted(accented, QStringLiteral("we") + QString(48, QLatin1Char(' ')) + QStringLiteral("go e\u0301")));

  // Only the straight apostrophe makes a negation, so the curly form loses the source's one
  // negation; a capital after a colon passes where the same capital after a comma fails, and a
  // capitalised name already spoken passes while an added name fails.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"i don't know", "I don\u2019t know.", false},  // a typographic apostrophe is no negation
      {"i don't know", "I don't know.", true},
      {"ok then we go", "Ok. Then we go.", true},
      {"yes i'm sure", "Yes I'm sure.", true},
      {"we talked about re entry plans", "We talked about Re-Entry plans.", false},
      {"ask sam about it", "Ask Sam about it.", true},
      {"the plan is simple we wait for the bank", "The plan is simple: Simply wait for the bank.", true},
      {"the plan is simple we wait for the bank", "The plan is simple, Simply wait for the bank.", false},
      {"well the deal is done", "Well, the deal is done, Paris said", false},
      {"we met", "We met \u00c9mile.", false},
  };
  for (const auto& [src, polished, accepted] : cases)
    EXPECT_EQ(polishAccepted(QString::fromUtf8(src), QString::fromUtf8(polished)), accepted) << polished;
}

TEST(Polish, WordsNegationsAndNumbers) {
  // Words are lower-cased and split at anything but letters, digits, inner straight apostrophes
  // and combining marks, so a hyphen, a comma or a curly apostrophe splits them.
  EXPECT_EQ(words(QStringLiteral("Don't pay $25,000 twenty-five don\u2019t \u00c9MILE na\u0308ive")),
            (QStringList{"don't", "pay", "25", "000", "twenty", "five", "don", "t", "\u00e9mile", "na\u0308ive"}));
  // Negations are counted without regard to case: no, can't, nobody, cannot, never and NOT make 6.
  EXPECT_EQ(negations(QStringLiteral("No, we can't; nobody cannot never NOT")), 6);

  // Adjacent number words add or multiply into one value, so five twenty is 25; 3,5 stays two
  // numbers while 1,234,567 is one, repeats collapse in the set, and one past the 64-bit maximum
  // is left out.
  const std::pair<const char*, QSet<qint64>> cases[] = {
      {"twenty five thousand and 2,000 and 7", {25000, 2000, 7}},
      {"five twenty", {25}},
      {"two hundred five", {205}},
      {"five thousand two hundred", {5200}},
      {"and thousand hundred", {}},
      {"3.5", {3, 5}},
      {"3,5", {3, 5}},
      {"1,234,567", {1234567}},
      {"9223372036854775807", {9223372036854775807LL}},
      {"9223372036854775808", {}},
      {"two million three", {2000003}},
      {"twelve and 12", {12}},
  };
  for (const auto& [text, set] : cases) EXPECT_EQ(numbers(QString::fromUtf8(text)), set) << text;

  // A run too large for 64 bits is left out whole; the words after it still count.
  const QSet<qint64> huge = numbers(QStringLiteral("one") + QStringLiteral(" hundred").repeated(12) + QStringLiteral(" then seven"));
  EXPECT_EQ(huge, (QSet<qint64>{7}));
  // Ninety times nine hundreds is 9 × 10^19, above the 64-bit maximum of about 9.2 × 10^18, so
  // nothing remains.
  EXPECT_EQ(numbers(QStringLiteral("ninety") + QStringLiteral(" hundred").repeated(9)), (QSet<qint64>{}));
}

TEST(Polish, OneRequestWithThePassageItself) {
  EXPECT_EQ(polishInstructions().size(), 316);
  EXPECT_FALSE(polishInstructions().contains(QChar(0x201c)));

  FakeLanguageModel model;
  model.reply = [](const ModelRequest&) { return ModelReply::answer(QStringLiteral("{\"text\":\"  We went.\\n\"}")); };
  // The reply's text comes back exactly, surrounding spaces and newline included, and the prompt
  // is the passage untouched.
  EXPECT_EQ(polishElsewhere(model, QStringLiteral(" so we um went ")), QStringLiteral("  We went.\n"));
  ASSERT_EQ(model.requests().size(), 1u);
  EXPECT_EQ(model.requests()[0].prompt, QStringLiteral(" so we um went "));
  EXPECT_EQ(model.requests()[0].instructions, polishInstructions());
  EXPECT_EQ(model.requests()[0].schema.value(QStringLiteral("required")).toArray(), QJsonArray{QStringLiteral("text")});

  // A wrong key, a non-string text or a reply that is not JSON each give no result.
  for (const char* answer : {"{\"txt\":\"x\"}", "{\"text\":1}", "nope"}) {
    model.reply = [answer](const ModelRequest&) { return ModelReply::answer(QString::fromUtf8(answer)); };
    EXPECT_FALSE(polishElsewhere(model, QStringLiteral("a"))) << answer;
  }
  model.reply = [](const ModelRequest&) { return ModelReply::fail(ModelFailure::Kind::overflow, QStringLiteral("long")); };
  EXPECT_FALSE(polishElsewhere(model, QStringLiteral("a")));
  // With the model unavailable, polish returns nothing and sends no request, as the unchanged
  // count shows.
  model.isAvailable = false;
  const size_t asked = model.requests().size();
  EXPECT_FALSE(polishElsewhere(model, QStringLiteral("a")));
  EXPECT_EQ(model.requests().size(), asked);
}
