// Records into the folder given on the command line until killed; prints the
// encoder's pid once the session runs.
#include "capture/Recorder.h"
#include "platform/audio/PulseAudioSystem.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 64;
  PulseAudioSystem audio;
  MainScheduler scheduler;
  Recorder rec(audio, scheduler);
  if (!rec.start(true, QString::fromLocal8Bit(argv[1]), QStringLiteral("64k"), 1)) return 1;
  std::printf("encoder %lld\n", rec.encoderPid());
  std::fflush(stdout);
  return QCoreApplication::exec();
}
