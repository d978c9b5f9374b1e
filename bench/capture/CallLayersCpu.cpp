// CPU time of recording sessions with the media gate and with two-channel
// call audio, each against the same session without it: a fake microphone
// (speech-like noise and a tune) and a fake output monitor at real time,
// mixed and encoded, ffmpeg children included.
// Usage: bench_capture_layers [seconds per session]  (60 by default)
#include "CpuTime.h"
#include "capture/Recorder.h"
#include "capture/SplitAudio.h"
#include "core/Settings.h"
#include "platform/audio/FakeAudioSystem.h"
#include "platform/sound/SpectralSoundClassifier.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {
// Ten seconds of the microphone: speech-like noise, then a tune.
std::vector<float> microphone() {
  std::vector<float> out = SplitAudio::speechy(5, 48000, 0.3f, 7);
  for (int i = 0; i < 5 * 48000; ++i) {
    const double hz = 440.0 * std::pow(2.0, ((i / 12000) % 8) / 12.0);
    out.push_back(0.2f * static_cast<float>(std::sin(2 * M_PI * hz * i / 48000)));
  }
  return out;
}

std::vector<float> callAudio() {
  const std::vector<float> mono = SplitAudio::speechy(10, 48000, 0.3f, 11);
  std::vector<float> stereo(mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  return stereo;
}

struct Setup {
  const char* name;
  bool gate;   // the media gate classifies the microphone
  bool split;  // two-channel call audio is written
};

// One session's CPU seconds: this process and its ffmpeg children.
double session(const Setup& s, double seconds, const QString& root) {
  FakeAudioSystem audio;
  audio.addSource("fake-mic", microphone(), false, true);
  audio.addSource("fake-sink.monitor", callAudio(), true, true);
  MainScheduler scheduler;
  UserDefaults defaults(root + QStringLiteral("/%1.json").arg(s.name));
  defaults.set(QStringLiteral("splitCallAudio"), s.split);
  SpectralSoundClassifier classifier;
  const double self = cpuSeconds(RUSAGE_SELF), children = cpuSeconds(RUSAGE_CHILDREN);
  {
    Recorder rec(audio, scheduler, &defaults);
    if (s.gate) rec.classifier = &classifier;
    if (s.gate || s.split) rec.setMediaGateOn(true);
    if (!rec.start(true, root + QLatin1Char('/') + QString::fromLatin1(s.name), QStringLiteral("64k"), 15)) return -1;
    const long long pid = rec.encoderPid();
    runEventsFor(seconds);
    rec.stop();
    runEventsUntilGone(pid);
    runEventsFor(4);  // the two-channel encoder and the waiters finish
  }
  const double used = cpuSeconds(RUSAGE_SELF) - self + cpuSeconds(RUSAGE_CHILDREN) - children;
  std::printf("%-28s %.0f s: %.2f s CPU\n", s.name, seconds, used);
  std::fflush(stdout);
  return used;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  QTemporaryDir tmp;
  const double plain = session({"plain", false, false}, seconds, tmp.path());
  const double gate = session({"media gate on", true, false}, seconds, tmp.path());
  const double split = session({"two-channel writing on", false, true}, seconds, tmp.path());
  const double plainAgain = session({"plain (again)", false, false}, seconds, tmp.path());
  if (plain <= 0 || gate <= 0 || split <= 0 || plainAgain <= 0) return 1;
  const double base = (plain + plainAgain) / 2;
  std::printf("media gate on against off: %.2fx (target at most 1.2x)\n", gate / base);
  std::printf("two-channel writing on against off: %.2fx\n", split / base);
  return 0;
}
