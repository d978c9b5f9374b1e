// Real speech through the engine's own path: espeak-ng sentences at the
// capture rate (48 kHz), fed in 20 ms blocks, resampled inside the engine.
#include "core/Clock.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "platform/speech/SpeechFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {
const QStringList kSentences = {
    QStringLiteral("the quick brown fox jumps over the lazy dog"),
    QStringLiteral("please remember to call the dentist tomorrow morning"),
    QStringLiteral("we will meet at the office at noon"),
};

std::vector<float> spokenSentences() {
  std::vector<float> all;
  for (const QString& sentence : kSentences) {
    const auto one = SpeechFixtures::speak(sentence, TestEnv::freshDir());
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// Finals of the engine for the audio (the decoder's own end-pointer closes
// each sentence on the silence after it).
QStringList transcribe(PocketsphinxTranscriber::Options options, const std::vector<float>& audio, int expect) {
  PocketsphinxTranscriber engine(options);
  QStringList finals;
  engine.setOnUpdate([&](const QString& f, const QString&, double) {
    if (!f.isEmpty()) finals << f;
  });
  engine.start(QStringLiteral("en-US"));
  if (!TestEnv::waitFor([&] { return engine.isReady(); }, 60000)) return {};
  for (std::size_t at = 0; at < audio.size(); at += 960)
    engine.feedMono(audio.data() + at, std::min<std::size_t>(960, audio.size() - at), 48000);
  // A loaded machine decodes a minute of speech slower than it is fed: beside
  // stress-ng and a parallel test run it took two minutes. Stopping earlier
  // would leave the last sentences to the bounded decoding after a stop.
  TestEnv::waitFor([&] { return finals.size() >= expect; }, 400000);
  engine.stop();
  TestEnv::waitFor([&] { return !engine.isFinishing(); }, 60000);  // what it had queued
  return finals;
}
}  // namespace

TEST(PocketsphinxRecognition, GrammarOfTheSentencesGivesThemExactly) {
  const auto audio = spokenSentences();
  ASSERT_FALSE(audio.empty());
  PocketsphinxTranscriber::Options options;
  options.decoder.grammarPhrases = kSentences;
  const QStringList finals = transcribe(options, audio, 3);
  EXPECT_EQ(finals.join(QLatin1Char('|')), kSentences.join(QLatin1Char('|')));
}

TEST(PocketsphinxRecognition, GeneralModelWordAccuracyIsPrinted) {
  const auto audio = spokenSentences();
  ASSERT_FALSE(audio.empty());
  const QStringList finals = transcribe({}, audio, 3);
  const double accuracy = SpeechFixtures::wordAccuracy(kSentences.join(QLatin1Char(' ')), finals.join(QLatin1Char(' ')));
  std::cout << "general model heard: " << finals.join(QStringLiteral(" | ")).toStdString() << "\n"
            << "general model word accuracy: " << qRound(accuracy * 100) << "%\n";
  RecordProperty("word_accuracy_percent", qRound(accuracy * 100));
  EXPECT_FALSE(finals.isEmpty());  // the synthetic voice is hard for it; the figure is not asserted
}

// A decoder that falls behind takes the queued audio in larger, uneven
// pieces than the capture's 20 ms; what it reports must not change with
// them, or the owner's words would depend on how busy the machine was.
TEST(PocketsphinxRecognition, TheSameAudioGivesTheSameTextHoweverItIsCutIntoBlocks) {
  const auto audio = spokenSentences();
  ASSERT_FALSE(audio.empty());
  const auto heard = [&audio](const std::vector<std::size_t>& blocks) {
    PocketsphinxTranscriber engine([] { return PocketsphinxDecoder::open({}); }, nullptr, 600);
    QStringList updates;
    int finals = 0;
    engine.setOnUpdate([&](const QString& f, const QString& v, double) {
      updates << (f.isEmpty() ? QStringLiteral("~") + v : f);
      finals += f.isEmpty() ? 0 : 1;
    });
    engine.start(QStringLiteral("en-US"));
    if (!TestEnv::waitFor([&] { return engine.isReady(); }, 60000)) return QStringList{};
    std::size_t at = 0;
    for (std::size_t i = 0; at < audio.size(); ++i) {
      const std::size_t n = std::min(blocks[i % blocks.size()], audio.size() - at);
      engine.feedMono(audio.data() + at, n, 48000);
      at += n;
    }
    TestEnv::waitFor([&] { return finals >= 3; }, 400000);
    engine.stop();
    TestEnv::waitFor([&] { return !engine.isFinishing(); }, 60000);
    return updates;
  };
  const QStringList even = heard({960});
  const QStringList uneven = heard({1000, 24000, 333, 4410, 70001});
  ASSERT_FALSE(even.isEmpty());
  EXPECT_EQ(uneven.join(QLatin1Char('|')).toStdString(), even.join(QLatin1Char('|')).toStdString());
}

// Synthetic speech between stretches of digital silence, as a virtual
// device or a call's output delivers it: without a floor of faint noise under
// it the recogniser heard little more than half the words, well under what it
// made of the same audio once a lossy codec had been over it.
TEST(PocketsphinxRecognition, SpeechBetweenDigitalSilenceIsHeard) {
  const std::vector<std::pair<QString, QString>> spoken = {
      {QStringLiteral("good morning everyone and thank you for joining the call today"), QStringLiteral("en-us+f2")},
      {QStringLiteral("the quarterly numbers look better than we expected last month"), QStringLiteral("en-us+klatt")},
      {QStringLiteral("please remember to send the contract before friday afternoon"), QStringLiteral("en-us+f5")},
      {QStringLiteral("we should move the meeting to next tuesday at ten in the morning"), QStringLiteral("en-us+m6")},
      {QStringLiteral("the project is about two weeks behind schedule"), QStringLiteral("en-us+klatt4")},
      {QStringLiteral("can you share the slides after the meeting"), QStringLiteral("en-us+m5")},
      {QStringLiteral("the server was down for about an hour last night"), QStringLiteral("en-us+f2")},
      {QStringLiteral("do not forget to buy milk and bread on the way home"), QStringLiteral("en-us+klatt")},
      {QStringLiteral("we agreed to hire a new engineer in march"), QStringLiteral("en-us+f5")},
      {QStringLiteral("let us talk about the budget for next year"), QStringLiteral("en-us+m6")},
  };
  std::vector<float> audio;
  QString reference;
  for (const auto& [text, voice] : spoken) {
    const auto one = SpeechFixtures::speak(text, TestEnv::freshDir(), 48000, 0, 2.0, voice);
    ASSERT_FALSE(one.empty());
    audio.insert(audio.end(), one.begin(), one.end());
    reference += text + QLatin1Char(' ');
  }
  PocketsphinxTranscriber::Options options;
  options.maxQueuedSeconds = 600;  // the audio goes in at once, not at its pace
  const QStringList finals = transcribe(options, audio, static_cast<int>(spoken.size()));
  const int heard = SpeechFixtures::wordsRecovered(reference, finals.join(QLatin1Char(' ')));
  const auto words = SpeechFixtures::words(reference).size();
  std::cout << "heard " << heard << " of " << words << " words: " << finals.join(QStringLiteral(" | ")).toStdString()
            << "\n";
  EXPECT_GE(heard, 0.68 * static_cast<double>(words));
}

// The first sentence a newly loaded model hears, after a quiet stretch as a
// microphone gives before anyone speaks, is heard as well as the same
// sentence said again: it used to lose nearly all its words to a cepstral
// mean learnt from the quiet.
TEST(PocketsphinxRecognition, TheFirstSentenceAfterTheModelLoadsIsHeardAsWellAsLaterOnes) {
  const std::vector<std::pair<QString, QString>> spoken = {
      {QStringLiteral("good morning everyone and thank you for joining the call"), QStringLiteral("en-us+f2")},
      {QStringLiteral("the weather has been very cold this week"), QStringLiteral("en-us+f5")},
      {QStringLiteral("our next step is to test the new version"), QStringLiteral("en-us+m5")},
  };
  int first = 0, again = 0;
  for (const auto& [text, voice] : spoken) {
    // Twelve quiet seconds, then the sentence; then one second and the sentence again.
    const auto once = SpeechFixtures::speak(text, TestEnv::freshDir(), 48000, 12.0, 2.0, voice);
    ASSERT_FALSE(once.empty());
    std::vector<float> audio = once;
    audio.insert(audio.end(), once.begin() + 11 * 48000, once.end());
    FakeClock clock(0, 0);  // the audio's own time: each final says which sentence it belongs to
    PocketsphinxTranscriber engine([] { return PocketsphinxDecoder::open({}); }, &clock, 600);
    QString heard[2];
    const double secondFrom = static_cast<double>(once.size()) / 48000;
    engine.setOnUpdate([&](const QString& f, const QString&, double at) {
      if (!f.isEmpty()) heard[at > secondFrom ? 1 : 0] += f + QLatin1Char(' ');
    });
    engine.start(QStringLiteral("en-US"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return engine.isReady(); }, 60000));
    for (std::size_t at = 0; at < audio.size(); at += 960) {
      clock.advance(0.02);
      engine.feedMono(audio.data() + at, std::min<std::size_t>(960, audio.size() - at), 48000);
    }
    // The second sentence ends on the silence after it; a loaded machine
    // decodes slower than the audio went in.
    TestEnv::waitFor([&] { return !heard[1].isEmpty(); }, 120000);
    engine.stop();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !engine.isFinishing(); }, 60000));
    const int heardFirst = SpeechFixtures::wordsRecovered(text, heard[0]);
    const int heardAgain = SpeechFixtures::wordsRecovered(text, heard[1]);
    std::cout << qPrintable(voice) << ": first '" << qPrintable(heard[0]) << "' (" << heardFirst << "), again '"
              << qPrintable(heard[1]) << "' (" << heardAgain << ")\n";
    first += heardFirst;
    again += heardAgain;
  }
  EXPECT_GE(first, again - 2);
  EXPECT_GE(again, 18);  // of 27: voices it makes out well
}

// The recorder starts the "You" and layered engines in the same moment; the
// library's set-up is not safe to run twice at once.
TEST(PocketsphinxRecognition, EnginesStartedTogetherAllBecomeReady) {
  std::vector<std::unique_ptr<PocketsphinxTranscriber>> engines;
  for (int i = 0; i < 4; ++i) engines.push_back(std::make_unique<PocketsphinxTranscriber>());
  for (auto& e : engines) e->start(QStringLiteral("en-US"));
  EXPECT_TRUE(TestEnv::waitFor(
      [&] { return std::all_of(engines.begin(), engines.end(), [](const auto& e) { return e->isReady(); }); }, 60000));
  for (auto& e : engines) e->stop();
}

// Every recording session makes new engines (after a lock, a forget, an
// encoder restart); none of them may spend seconds reading the model again
// before it hears anything.
TEST(PocketsphinxRecognition, TheModelIsReadOncePerProcessNotPerSession) {
  const int before = PocketsphinxDecoder::modelLoads();
  for (int session = 0; session < 3; ++session) {
    auto engine = std::make_shared<PocketsphinxTranscriber>();
    engine->start(QStringLiteral("en-US"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return engine->isReady(); }, 60000));
    std::weak_ptr<PocketsphinxTranscriber> stopped = engine;
    engine->stop();
    engine.reset();
    ASSERT_TRUE(TestEnv::waitFor([&] { return stopped.expired(); }, 20000));
  }
  EXPECT_LE(PocketsphinxDecoder::modelLoads() - before, 1);
}
