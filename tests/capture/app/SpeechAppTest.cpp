// What is said reaches the day record in the running application: the real
// quillon in Always On, sentences in several voices into the microphone and
// the output, and its day file against the same recogniser run over the
// whole recorded segments.
#include "capture/app/AppSpeechRun.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <iostream>

// The voices are ones the recogniser makes out well: on the voices it mostly
// mishears, a few words more or less at random decide the comparison.
TEST(SpeechApp, TheLivePathKeepsWhatTheWholeRecordingHolds) {
  const QString mic = QStringLiteral("micsink"), out = QStringLiteral("sys");
  const std::vector<AppSpeechRun::Sentence> sentences = {
      {QStringLiteral("good morning everyone and thank you for joining the call today"), "en-us+f2", mic, 2},
      {QStringLiteral("the quarterly numbers look better than we expected last month"), "en-us+klatt", out, 2},
      {QStringLiteral("please remember to send the contract before friday afternoon"), "en-us+f5", mic, 2},
      {QStringLiteral("we should move the meeting to next tuesday at ten in the morning"), "en-us+m6", out, 2},
      {QStringLiteral("the project is about two weeks behind schedule"), "en-us+klatt4", mic, 2},
      {QStringLiteral("can you share the slides after the meeting"), "en-us+m5", out, 2},
      {QStringLiteral("the server was down for about an hour last night"), "en-us+f2", mic, 2},
      {QStringLiteral("do not forget to buy milk and bread on the way home"), "en-us+klatt", out, 2},
      {QStringLiteral("we agreed to hire a new engineer in march"), "en-us+f5", mic, 2},
      // The application quits the moment this one has been said.
      {QStringLiteral("let us talk about the budget for next year"), "en-us+m6", out, 0},
  };
  const AppSpeechRun::Result r =
      AppSpeechRun::run(QStringLiteral(QUILLON_APP), sentences, TestEnv::freshDir(QStringLiteral("app")), true);
  ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString() << "\n" << r.log.toStdString();

  const int live = SpeechFixtures::wordsRecovered(r.spoken, r.lines.join(QLatin1Char(' ')));
  const int whole = SpeechFixtures::wordsRecovered(r.spoken, r.whole.join(QLatin1Char(' ')));
  const int spoken = static_cast<int>(SpeechFixtures::words(r.spoken).size());
  std::cout << "day lines (" << r.lines.size() << "):\n  " << r.lines.join(QStringLiteral("\n  ")).toStdString()
            << "\nwhole-recording decode (" << r.whole.size() << "):\n  "
            << r.whole.join(QStringLiteral("\n  ")).toStdString() << "\nwords recovered of " << spoken
            << " spoken: live " << live << ", whole recording " << whole << "\n";
  RecordProperty("live_words", live);
  RecordProperty("whole_words", whole);
  EXPECT_GE(r.lines.size(), static_cast<qsizetype>(sentences.size())) << r.log.toStdString();
  EXPECT_GE(live, 0.8 * whole) << r.log.toStdString();
  EXPECT_GT(whole, 0);
}
