// The first sentence a newly loaded decoder hears, after a quiet second as a
// microphone gives before anyone speaks (or as many as the argument says),
// against the same sentence heard
// once more by that decoder: 24 sentences in six espeak-ng voices, each on a
// decoder of its own, fed in 100 ms steps as the live engine feeds it.
#include "BenchSentences.h"
#include "platform/speech/PocketsphinxDecoder.h"
#include "platform/speech/SpeechFixtures.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
const QStringList kVoices = {QStringLiteral("en-us+f2"), QStringLiteral("en-us+klatt"), QStringLiteral("en-us+f5"),
                             QStringLiteral("en-us+m6"), QStringLiteral("en-us+klatt4"), QStringLiteral("en-us+m5")};

// Each utterance ended by the decoder's own end-pointer, as the live engine does.
QString hear(SpeechDecoder& decoder, const std::vector<std::int16_t>& pcm) {
  QString heard;
  decoder.begin();
  for (std::size_t at = 0; at < pcm.size(); at += 1600)
    if (decoder.process(pcm.data() + at, std::min<std::size_t>(1600, pcm.size() - at)).speechEnded) {
      heard += decoder.end().text + QLatin1Char(' ');
      decoder.begin();
    }
  return heard + decoder.end().text;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double quiet = argc > 1 ? std::max(0.0, std::atof(argv[1])) : 1.0;
  QTemporaryDir dir;
  int spoken = 0, first = 0, again = 0;
  for (int i = 0; i < 24; ++i) {
    const QString text = BenchSpeech::kSentences[i % BenchSpeech::kSentences.size()];
    const QString voice = kVoices[i / 4 % kVoices.size()];
    const auto audio = SpeechFixtures::speak(text, dir.path(), SpeechDecoder::sampleRate, quiet, 1.5, voice);
    DecoderSetup setup = PocketsphinxDecoder::open({});
    if (audio.empty() || !setup.decoder) {
      std::printf("NOT MEASURED: %s\n", audio.empty() ? "espeak-ng or sox failed" : qPrintable(setup.error));
      return 2;
    }
    std::vector<std::int16_t> pcm(audio.size());
    for (std::size_t k = 0; k < audio.size(); ++k)
      pcm[k] = static_cast<std::int16_t>(std::lrint(std::clamp(audio[k], -1.0f, 1.0f) * 32767));
    const QString once = hear(*setup.decoder, pcm);
    const QString twice = hear(*setup.decoder, pcm);
    const int a = SpeechFixtures::wordsRecovered(text, once), b = SpeechFixtures::wordsRecovered(text, twice);
    spoken += static_cast<int>(SpeechFixtures::words(text).size());
    first += a;
    again += b;
    std::printf("%-13s first %d '%s' | again %d '%s'\n", qPrintable(voice), a, qPrintable(once.simplified()), b,
                qPrintable(twice.simplified()));
  }
  std::printf("first sentence after the model loads: %d of %d words; the same sentence again: %d\n", first, spoken,
              again);
  return 0;
}
