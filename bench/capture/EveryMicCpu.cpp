// The recorder's own CPU time with two extra microphones beside the main one
// against the main microphone alone, in one run: the same session length,
// the same fake output monitor, extra microphones on USB carrying tones.
// The fake sound server's threads run in this process and count in both.
// Usage: bench_capture_mics [seconds]  (60 by default)
#include "CpuTime.h"
#include "capture/Recorder.h"
#include "platform/audio/FakeAudioSystem.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {
// One session; answers the recorder's CPU seconds, or -1 when it did not run.
double session(const QString& dir, double seconds, int extras) {
  FakeAudioSystem audio;
  audio.addSource("fake-mic", benchTone(5, 1, 300), false, true);
  audio.addSource("fake-sink.monitor", benchTone(5, 2, 1000), true, true);
  for (int i = 0; i < extras; ++i) {
    AudioDevice usb;
    usb.name = QStringLiteral("usb-%1").arg(i);
    usb.description = QStringLiteral("USB Mic %1").arg(i);
    usb.bus = QStringLiteral("usb");
    audio.addDevice(usb, benchTone(5, 1, 500 + 200 * i), true);
  }
  MainScheduler scheduler;
  Recorder rec(audio, scheduler);
  const double before = cpuSeconds(RUSAGE_SELF);
  if (!rec.start(true, dir, "64k", 1)) return -1;
  const long long pid = rec.encoderPid();
  runEventsFor(seconds);
  const double used = cpuSeconds(RUSAGE_SELF) - before;
  const int open = audio.openStreams();
  rec.stop();
  runEventsUntilGone(pid);
  runEventsFor(0.5);
  std::printf("  %d extra microphone(s): %d stream(s) open, recorder %.2f s CPU\n", extras, open, used);
  return used;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  QTemporaryDir tmp;
  std::printf("recorder CPU over %.0f s sessions:\n", seconds);
  const double alone = session(tmp.path() + "/alone", seconds, 0);
  const double two = session(tmp.path() + "/two", seconds, 2);
  if (alone <= 0 || two < 0) return 1;
  std::printf("ratio: %.2fx (target at most 2x)\n", two / alone);
  return 0;
}
