// CPU time of a recording session (a fake microphone and a fake output
// monitor at real time, mixed and encoded) against a bare ffmpeg encoding the
// same length of audio from a file with the same arguments.
// Usage: bench_capture [seconds]  (60 by default)
#include "CpuTime.h"
#include "capture/Recorder.h"
#include "capture/SegmentEncoder.h"
#include "core/ChildProcess.h"
#include "platform/audio/FakeAudioSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  QTemporaryDir tmp;

  // The session.
  FakeAudioSystem audio;
  audio.addSource("fake-mic", benchTone(5, 1, 300), false, true);
  audio.addSource("fake-sink.monitor", benchTone(5, 2, 1000), true, true);
  MainScheduler scheduler;
  const double selfBefore = cpuSeconds(RUSAGE_SELF), childBefore = cpuSeconds(RUSAGE_CHILDREN);
  double sessionSelf = 0, sessionEncoder = 0;
  {
    Recorder rec(audio, scheduler);
    const QString dir = tmp.path() + "/session";
    if (!rec.start(true, dir, "64k", 1)) return 1;
    const long long pid = rec.encoderPid();
    runEventsFor(seconds);
    rec.stop();
    runEventsUntilGone(pid);
    runEventsFor(0.5);  // let the waiter reap it
    sessionSelf = cpuSeconds(RUSAGE_SELF) - selfBefore;
    sessionEncoder = cpuSeconds(RUSAGE_CHILDREN) - childBefore;
  }

  // The bare encoder on a file of the same length.
  const QString raw = tmp.path() + "/in.f32";
  {
    QFile f(raw);
    f.open(QIODevice::WriteOnly);
    // What the session writes: the monitor's tone with the microphone's mixed in.
    auto samples = benchTone(seconds, 2, 1000);
    const auto mic = benchTone(seconds, 1, 300);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += mic[i / 2];
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(float)));
  }
  QDir().mkpath(tmp.path() + "/bare");
  QStringList args = SegmentEncoder::arguments(48000, 2, "64k", 60, tmp.path() + "/bare");
  args[args.indexOf("pipe:0")] = raw;
  ChildRequest r;
  r.program = "ffmpeg";
  r.args = args;
  r.timeLimit = 600;
  const double bareBefore = cpuSeconds(RUSAGE_CHILDREN);
  if (!ChildProcess::run(r).ok()) return 1;
  const double bare = cpuSeconds(RUSAGE_CHILDREN) - bareBefore;

  const double session = sessionSelf + sessionEncoder;
  std::printf("session of %.0f s: %.2f s CPU (recorder %.2f s, encoder %.2f s)\n", seconds, session, sessionSelf,
              sessionEncoder);
  std::printf("bare ffmpeg on the same %.0f s from a file: %.2f s CPU\n", seconds, bare);
  std::printf("ratio: %.2fx\n", bare > 0 ? session / bare : 0.0);
  return 0;
}
