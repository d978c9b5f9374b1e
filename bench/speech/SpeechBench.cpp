// Speed and accuracy of the on-device recogniser on a minute of espeak-ng
// speech at the capture rate: the decoder alone (CPU seconds per second of
// audio, one core) and the whole live engine (resampling, queue, requests).
#include "BenchSentences.h"
#include "core/Scheduler.h"
#include "platform/speech/PocketsphinxDecoder.h"
#include "platform/speech/PocketsphinxTranscriber.h"
#include "platform/speech/Resampler.h"
#include "platform/speech/SpeechFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
const QStringList& kSentences = BenchSpeech::kSentences;
constexpr double kRate = 48000;

// Reads whichever CPU clock the caller names: the calling thread's in decoderAlone, the whole
// process's in wholeEngine.
double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Recording {
  std::vector<float> samples;
  QStringList spoken;
  // Length at the 48 kHz capture rate: 96000 samples read as 2.0 s.
  double seconds() const { return static_cast<double>(samples.size()) / kRate; }
};

Recording makeMinute(const QString& dir) {
  Recording r;
  // Cycles through the sentences until at least 60 s are gathered, so the last sentence can run
  // past the minute. Any failed synthesis yields an empty Recording, which main treats as not
  // measured.
  for (int i = 0; r.seconds() < 60; ++i) {
    const QString sentence = kSentences[i % kSentences.size()];
    const auto one = SpeechFixtures::speak(sentence, dir, kRate, 0.2, 0.8);
    if (one.empty()) return {};
    r.samples.insert(r.samples.end(), one.begin(), one.end());
    r.spoken << sentence;
  }
  return r;
}

// The decoder alone on this thread, in the engine's 100 ms steps.
void decoderAlone(const Recording& rec, bool fast) {
  PocketsphinxDecoder::Options options;
  options.fastSearch = fast;
  DecoderSetup setup = PocketsphinxDecoder::open(options);
  if (!setup.decoder) {
    std::printf("decoder: %s\n", qPrintable(setup.error));
    return;
  }
  SpeechDecoder& d = *setup.decoder;
  // Resampling and the 16-bit conversion happen before the CPU clock is read, so only decoding is
  // timed.
  Resampler resampler(kRate, SpeechDecoder::sampleRate);
  std::vector<float> out;
  resampler.process(rec.samples.data(), rec.samples.size(), out);
  std::vector<std::int16_t> pcm(out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(std::lrint(std::clamp(out[i], -1.0f, 1.0f) * 32767.0f));

  QStringList finals;
  const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  d.begin();
  // Steps of 1600 samples; the last step takes what is left, so 2500 samples are fed as 1600 then
  // 900.
  for (std::size_t at = 0; at < pcm.size(); at += 1600) {
    const auto step = d.process(pcm.data() + at, std::min<std::size_t>(1600, pcm.size() - at));
    // Each end of speech closes the utterance into a final and opens a new one. The final end()
    // after the loop also keeps trailing speech that never reported an end.
    if (step.speechEnded) {
      finals << d.end().text;
      d.begin();
    }
  }
  finals << d.end().text;
  const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  // Accuracy compares all spoken sentences joined by spaces against all finals joined the same
  // way.
  const double accuracy = SpeechFixtures::wordAccuracy(rec.spoken.join(QLatin1Char(' ')), finals.join(QLatin1Char(' ')));
  std::printf("decoder alone (%s search): %.1f s audio, %.2f CPU s, RTF %.3f, word accuracy %.0f%%\n",
              fast ? "fast" : "full", rec.seconds(), cpu, cpu / rec.seconds(), accuracy * 100);
}

// The live engine fed at the capture rate in 20 ms blocks as fast as it
// takes them; CPU of the whole process while it works.
void wholeEngine(const Recording& rec) {
  PocketsphinxTranscriber::Options options;
  options.maxQueuedSeconds = 120;
  PocketsphinxTranscriber engine(options);
  QStringList finals;
  int volatiles = 0;
  engine.setOnUpdate([&](const QString& f, const QString&, double) {
    // An update with empty final text counts as volatile; any other update adds one final phrase.
    if (f.isEmpty()) ++volatiles;
    else finals << f;
  });
  engine.start(QStringLiteral("en-US"));
  QElapsedTimer wait;
  wait.start();
  while (!engine.isReady() && wait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  QElapsedTimer wall;
  wall.start();
  // 960 samples are 20 ms at 48 kHz; the whole minute is handed over as fast as feedMono returns.
  for (std::size_t at = 0; at < rec.samples.size(); at += 960)
    engine.feedMono(rec.samples.data() + at, std::min<std::size_t>(960, rec.samples.size() - at), kRate);
  const double feedMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
  // Stops once there are at least as many finals as sentences, or after 120 s of wall time counted
  // from the start of feeding.
  while (finals.size() < rec.spoken.size() && wall.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  engine.stop();
  const double accuracy = SpeechFixtures::wordAccuracy(rec.spoken.join(QLatin1Char(' ')), finals.join(QLatin1Char(' ')));
  std::printf("live engine: %.1f s audio in %.2f s wall, %.2f CPU s, RTF %.3f; feeding took %.1f ms for %zu blocks\n",
              rec.seconds(), seconds, cpu, cpu / rec.seconds(), feedMs, rec.samples.size() / 960);
  std::printf("live engine: %lld of %lld phrases final, %d volatile updates, word accuracy (general model) %.0f%%\n",
              static_cast<long long>(finals.size()), static_cast<long long>(rec.spoken.size()), volatiles,
              accuracy * 100);
  // value(1) gives an empty string when fewer than two finals arrived.
  std::printf("sample: \"%s\" heard as \"%s\"\n", qPrintable(rec.spoken.value(1)), qPrintable(finals.value(1)));
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const Recording rec = makeMinute(dir.path());
  if (rec.samples.empty()) {
    std::printf("NOT MEASURED: espeak-ng or sox failed\n");
    return 2;
  }
  // All three runs use the same recording: the decoder with full search, then with fast search,
  // then the live engine.
  decoderAlone(rec, false);
  decoderAlone(rec, true);
  wholeEngine(rec);
  return 0;
}
