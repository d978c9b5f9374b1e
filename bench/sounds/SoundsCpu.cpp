// CPU time of quillon-sounds on an hour of ADTS AAC (the recorder's format:
// 48 kHz stereo, 64 kbit/s) against `ffmpeg -i <file> -f null -` decoding
// the same file, in one run. The audio is a minute of speech, chords with a
// beat, a synthetic cry, pink noise and silence, repeated.
// Usage: bench_sounds [minutes]  (60 by default)
#include "core/ChildProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {
constexpr double targetRatio = 10;

double childCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

ChildResult run(const QString& program, const QStringList& args) {
  ChildRequest r{program, args};
  r.timeLimit = 3600;
  return ChildProcess::run(r);
}

bool ffmpeg(const QStringList& args) {
  const ChildResult r = run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
  if (!r.ok()) std::fprintf(stderr, "ffmpeg failed: %s\n", r.err.constData());
  return r.ok();
}

// One minute of mixed sound as ADTS AAC.
bool makeMinute(const QString& dir, const QString& out) {
  const QString voice = dir + "/voice.wav";
  const ChildResult said = run(QStringLiteral("espeak-ng"),
                               {"-w", voice, "The quick brown fox jumps over the lazy dog, and then it runs away into "
                                             "the forest to find something to eat before the night falls."});
  if (!said.ok()) return false;
  const QString chords =
      "aevalsrc='0.15*(sin(2*PI*261.63*t)+sin(2*PI*329.63*t)+sin(2*PI*392*t))+0.5*exp(-25*mod(t,0.5))*sin(2*PI*60*t)'"
      ":s=48000:c=stereo:d=15";
  const QString cry =
      "aevalsrc='0.3*lt(mod(t,1.6),1)*(sin(2*PI*450*t+3*sin(2*PI*6*t))+0.5*sin(4*PI*450*t+6*sin(2*PI*6*t)))'"
      ":s=48000:c=stereo:d=15";
  return ffmpeg({"-stream_loop", "1", "-i", voice, "-f", "lavfi", "-i", chords, "-f", "lavfi", "-i", cry, "-f", "lavfi",
                 "-i", "anoisesrc=c=pink:a=0.1:r=48000:d=8", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo",
                 "-filter_complex",
                 "[0]aresample=48000,aformat=channel_layouts=stereo,atrim=0:14[v];"
                 "[3]aformat=channel_layouts=stereo[n];[4]atrim=0:8[s];"
                 "[v][1][2][n][s]concat=n=5:v=0:a=1,atrim=0:60",
                 "-c:a", "aac", "-b:a", "64k", "-f", "adts", out});
}
}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
  QTemporaryDir tmp;
  const QString minute = tmp.path() + "/minute.aac";
  if (!makeMinute(tmp.path(), minute)) return 1;
  // ADTS frames stand alone, so whole files joined end to end are one stream.
  const QString hour = tmp.path() + "/hour.aac";
  {
    QFile in(minute), out(hour);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return 1;
    const QByteArray bytes = in.readAll();
    for (int i = 0; i < minutes; ++i) out.write(bytes);
  }

  double before = childCpu();
  const ChildResult sounds = run(QStringLiteral(QUILLON_SOUNDS_PATH), {hour});
  const double soundsCpu = childCpu() - before;
  before = childCpu();
  const ChildResult decode = run(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", hour, "-f", "null", "-"});
  const double decodeCpu = childCpu() - before;
  if (!sounds.ok() || !decode.ok()) {
    std::fprintf(stderr, "a run failed: %s%s\n", sounds.err.constData(), decode.err.constData());
    return 1;
  }

  const double ratio = soundsCpu / decodeCpu;
  std::printf("audio: %d min of ADTS AAC, 48 kHz stereo, 64 kbit/s\n", minutes);
  std::printf("quillon-sounds: %.2f s CPU, %lld lines, %s", soundsCpu, static_cast<long long>(sounds.out.count('\n')),
              sounds.err.constData());
  std::printf("ffmpeg -f null: %.2f s CPU\n", decodeCpu);
  std::printf("ratio: %.2fx (target <= %.0fx) %s\n", ratio, targetRatio, ratio <= targetRatio ? "PASS" : "FAIL");
  return ratio <= targetRatio ? 0 : 1;
}
