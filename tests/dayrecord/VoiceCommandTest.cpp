/*
 * Checks VoiceCommand::parse against a table of heard phrases, each paired with the command it
 * should yield or with no command at all. The rows cover spoken variants and mishearings of the
 * wake name, minute counts given as digits, number words or vague words, and phrases that look
 * like a command but must be ignored.
 */
#include "dayrecord/VoiceCommand.h"

#include <gtest/gtest.h>

TEST(VoiceCommand, ParseTable) {
  using V = VoiceCommand;
  // One row: the heard text and the expected parse, where std::nullopt means the phrase must not
  // be taken as a command.
  struct Case {
    const char* text;
    std::optional<VoiceCommand> expected;
  } cases[] = {
      {"Hey Quill, forget the last ten minutes", V::forgetLast(10)},
      {"Quillon, forget the last ten minutes", V::forgetLast(10)},
      {"Quill on, forget the last 15 minutes", V::forgetLast(15)},
      {"Quillion forget the last 15 minutes", V::forgetLast(15)},  // a mishearing of the name
      {"Quillon, forget the last hour.", V::forgetLast(60)},
      {"Hey Quill forget the last 500 minutes", V::forgetLast(240)},
      {"Quillon forget the last 300 minutes", V::forgetLast(240)},
      {"Hey Quill forget the last 0 minutes", V::forgetLast(1)},
      {"Hey Quill forget the last 99999999999999999999999 minutes", V::forgetLast(240)},  // saturates
      {"Hey Quill forget the last twenty five minutes", V::forgetLast(5)},  // two words, not in the table
      {"Hey Quill forget the last forty five minutes", V::forgetLast(45)},
      {"Hey Quill forget the last forty-five minutes", V::forgetLast(45)},
      {"Hey Quill forget the last few minutes", V::forgetLast(5)},
      {"Hey Quill forget everything", V::forgetLast(5)},
      {"Hey Quill, forget that", V::forgetLast(5)},
      {"Hey Quill, stop keeping", V::stopKeeping()},
      {"Hey Quill, we're done", V::stopKeeping()},
      {"Okay Quill I think we are finished", V::stopKeeping()},
      {"Hey Quill", V::keepNow()},
      {"Hey quill, we're having a conversation that I'd like to maintain", V::keepNow()},
      {"Hey Quill, save this, the contractor said we're done with the tile", V::keepNow()},
      {"Quillon, keep this conversation", V::keepNow()},
      {"Quillon, the weather is nice", std::nullopt},
      {"save this, please", std::nullopt},
      {"She wrote it with a quill and ink", std::nullopt},
      {"Okay, this part is off the record.", V::offRecord()},
      {"All right, we're back on the record.", V::onRecord()},
      {"on the record", V::onRecord()},
      {"Alright, on the record", V::onRecord()},
      {"I'll put that on the record in the minutes.", std::nullopt},
      {"The record shows we shipped on time.", std::nullopt},
      {"Forget it, let's just order lunch.", std::nullopt},
  };
  // The rows pin the minute range: 500, 300 and an overflowing count come back as 240, 0 comes
  // back as 1, "the last hour" as 60, and a vague or unrecognised count as 5.
  for (const Case& c : cases) {
    // Each failure is tagged with its phrase, so a single loop over every row still shows which
    // row failed.
    SCOPED_TRACE(c.text);
    // A nullopt row passes only when parse also returns no command, so near-misses such as "save
    // this, please" without the wake name are checked as strictly as real commands.
    EXPECT_EQ(VoiceCommand::parse(QString::fromUtf8(c.text)), c.expected);
  }
}
