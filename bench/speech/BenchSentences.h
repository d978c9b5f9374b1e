/*
 * Holds one fixed list of everyday sentences, all lower case and without punctuation, that the
 * speech benches speak with espeak-ng and then compare word by word with what a recogniser heard.
 */
#pragma once
// A minute of everyday sentences, shared by the speech benches.
#include <QStringList>

namespace BenchSpeech {
// Twenty-four entries. FirstSentenceBench takes entry i % size over its 24 runs, so each sentence
// is used once, and AppSpeechBench's tone mode cycles through them for 48 turns. Being an inline
// variable, it has one definition shared by every file that includes this header.
inline const QStringList kSentences = {
    QStringLiteral("good morning everyone and thank you for joining the call"),
    QStringLiteral("the quarterly numbers look better than we expected"),
    QStringLiteral("please remember to send the contract before friday"),
    QStringLiteral("we should move the meeting to next tuesday afternoon"),
    QStringLiteral("the new office will open in the spring"),
    QStringLiteral("i will call the dentist tomorrow morning"),
    QStringLiteral("can you share the slides after the meeting"),
    QStringLiteral("the project is about two weeks behind schedule"),
    QStringLiteral("let us talk about the budget for next year"),
    QStringLiteral("my flight lands at seven in the evening"),
    QStringLiteral("the weather has been very cold this week"),
    QStringLiteral("we need three more people on the support team"),
    QStringLiteral("the customer asked for a discount on the license"),
    QStringLiteral("i think the design review went well"),
    QStringLiteral("send me the report when it is ready"),
    QStringLiteral("the server was down for about an hour last night"),
    QStringLiteral("we agreed to hire a new engineer in march"),
    QStringLiteral("the children have a school holiday next monday"),
    QStringLiteral("do not forget to buy milk and bread on the way home"),
    QStringLiteral("the train was late again this morning"),
    QStringLiteral("our next step is to test the new version"),
    QStringLiteral("she said the price would go up in june"),
    QStringLiteral("the library closes at six on saturdays"),
    QStringLiteral("thank you all and have a good weekend"),
};
}  // namespace BenchSpeech
