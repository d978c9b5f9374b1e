// The running application against the whole recording, on a few minutes of
// speech with pauses as a person speaks: words the day file recovered
// against words the same recogniser recovers from the recorded segments, and
// CPU per minute of speech of the speech engine and of the whole
// application in room mode (Always On, microphone on, no call).
// Run beside a private sound server:
//   tests/support/with-pulse.sh build-bench/bench/speech/bench_speech_app build-bench/bin/quillon [--tone]
// --tone: two minutes of talk without pauses over a 440 Hz tone instead.
#include "BenchSentences.h"
#include "capture/app/AppSpeechRun.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {
const QStringList& kSentences = BenchSpeech::kSentences;
// Voices the recogniser makes out well, so the comparison rests on many words.
const QStringList kVoices = {QStringLiteral("en-us+f2"), QStringLiteral("en-us+klatt"), QStringLiteral("en-us+f5"),
                             QStringLiteral("en-us+m6"), QStringLiteral("en-us+klatt4"), QStringLiteral("en-us+m5")};
// Pauses as a person leaves them: mostly short, now and then a long one.
const double kPauses[] = {0.6, 1.5, 0.9, 3.0, 0.5, 2.2, 1.1, 4.0};

void report(const AppSpeechRun::Result& r, int sentences) {
  const int spoken = static_cast<int>(SpeechFixtures::words(r.spoken).size());
  const int live = SpeechFixtures::wordsRecovered(r.spoken, r.lines.join(QLatin1Char(' ')));
  const int whole = SpeechFixtures::wordsRecovered(r.spoken, r.whole.join(QLatin1Char(' ')));
  const double minutes = r.speechSeconds / 60;
  std::printf("%d sentences, %.0f s of speech, %d words spoken\n", sentences, r.speechSeconds, spoken);
  std::printf("day lines: %lld; whole-recording utterances: %lld\n", static_cast<long long>(r.lines.size()),
              static_cast<long long>(r.whole.size()));
  std::printf("words recovered: live %d (%.0f%%), whole recording %d (%.0f%%); live/whole %.2f\n", live,
              100.0 * live / spoken, whole, 100.0 * whole / spoken, whole > 0 ? static_cast<double>(live) / whole : 0);
  for (const QString& line : r.log.split(QLatin1Char('\n')))
    if (line.contains(QLatin1String("live transcription is behind"))) std::printf("%s\n", qPrintable(line));
  std::printf("CPU per minute of speech: speech engine %.1f s, application process %.1f s, its children (encoder, "
              "web console) %.1f s, all %.1f s\n",
              r.engineCpu / minutes, r.appCpu / minutes, r.childCpu / minutes, (r.appCpu + r.childCpu) / minutes);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_speech_app <quillon> [--tone]\n");
    return 64;
  }
  const bool tone = QCoreApplication::arguments().contains(QStringLiteral("--tone"));
  QTemporaryDir work;
  std::vector<AppSpeechRun::Sentence> sentences;
  if (tone) {
    // One long talk, sentence after sentence, mixed over a tone.
    for (int i = 0; i < 48; ++i)
      sentences.push_back({kSentences[i % kSentences.size()], kVoices[i / 8 % kVoices.size()],
                           QStringLiteral("micsink"), 0});
  } else {
    for (int i = 0; i < kSentences.size(); ++i)
      sentences.push_back({kSentences[i], kVoices[i % kVoices.size()],
                           i % 3 == 2 ? QStringLiteral("sys") : QStringLiteral("micsink"),
                           kPauses[i % std::size(kPauses)]});
  }
  AppSpeechRun::Options options;
  options.toneHz = tone ? 440 : 0;
  const AppSpeechRun::Result r =
      AppSpeechRun::run(QString::fromLocal8Bit(argv[1]), sentences, work.path(), false, options);
  if (!r.error.isEmpty()) {
    std::printf("NOT MEASURED: %s\n", qPrintable(r.error));
    return 2;
  }
  report(r, static_cast<int>(sentences.size()));
  return 0;
}
