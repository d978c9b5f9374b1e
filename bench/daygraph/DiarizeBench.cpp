// The diarization stand-in on 60 minutes of 64 kbit/s AAC speech: two
// synthetic voices taking turns, made here with espeak-ng and ffmpeg. Prints
// the script's wall and CPU time (its own and its ffmpeg's) as ratios to the
// audio's length, and how many speakers and turns it heard.
// Usage: bench_diarize [minutes]
#include "core/ChildProcess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {
// Runs one helper tool with a time limit of 900 on ChildRequest's own scale. On failure it prints
// the program name and the captured error, and it returns the outcome so main can stop with exit
// code 1 before any measuring starts.
bool tool(const QString& program, const QStringList& args) {
  ChildRequest r;
  r.program = program;
  r.args = args;
  r.timeLimit = 900;
  const ChildResult result = ChildProcess::run(r);
  if (!result.ok()) std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), result.err.constData());
  return result.ok();
}

// Sums user and system CPU time, in seconds, of the children this process has already waited for.
// The readings are cumulative, so only the difference between two readings taken around a run is
// meaningful.
double childCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // An argument replaces the 60-minute default.
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
  QTemporaryDir dir;
  const QString d = dir.path();
  // Four turns alternating two voices, each row holding voice, pitch and text. The pitch values 25
  // and 85 set the two voices further apart.
  const char* lines[][3] = {
      {"en-us+m3", "25", "Good morning everyone, and thank you for coming. Today we look at the budget for next year."},
      {"en-us+f3", "85", "I have a question about travel. How much will we spend on trips to the new office?"},
      {"en-us+m3", "25", "Less than last year. Most meetings move online, and we keep one trip a quarter."},
      {"en-us+f3", "85", "That sounds fair. And what about the new computers for the design team?"},
  };
  QStringList pieces;
  QString filter;
  // Gathers "-i 0.wav" to "-i 3.wav" and the concat labels "[0:a][1:a][2:a][3:a]", so the turns
  // are joined in the order they were spoken.
  for (int i = 0; i < 4; ++i) {
    const QString wav = d + QStringLiteral("/%1.wav").arg(i);
    if (!tool("espeak-ng", {"-v", lines[i][0], "-p", lines[i][1], "-w", wav, lines[i][2]})) return 1;
    pieces << "-i" << wav;
    filter += QStringLiteral("[%1:a]").arg(i);
  }
  const QString round = d + "/round.wav", hour = d + "/hour.aac";
  // Joins the four turns into one round at 16 kHz mono.
  if (!tool("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + pieces +
                          QStringList{"-filter_complex", filter + "concat=n=4:v=0:a=1", "-ar", "16000", "-ac", "1", round}))
    return 1;
  // Loops the round without end and cuts it at minutes*60 seconds (3600 by default), then encodes
  // it as ADTS AAC at 64 kbit/s.
  if (!tool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i", round, "-t",
                       QString::number(minutes * 60), "-c:a", "aac", "-b:a", "64k", "-f", "adts", hour}))
    return 1;

  // CPU is read before the clock starts and again after the run ends, so the difference covers the
  // script and any children it reaped, not the earlier espeak-ng and ffmpeg steps.
  const double cpuBefore = childCpu();
  const auto start = std::chrono::steady_clock::now();
  ChildRequest r;
  r.program = "/usr/bin/python3";
  r.args = {QStringLiteral(QUILLON_ENGINE_DIR "/local_diarize.py"), hour};
  r.prependPath = true;
  r.captureStderr = false;
  const ChildResult run = ChildProcess::run(r);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = childCpu() - cpuBefore;
  // If the script's output is not a JSON object, this object is empty. The line then prints 0
  // speakers, 0 turns and ok false, and main exits with 1.
  const QJsonObject answer = QJsonDocument::fromJson(run.out).object();
  const double audio = minutes * 60.0;
  // Speakers are counted as the keys of the "speakers" object and turns as the entries of "turns".
  // For example, 36 s of wall time on 3600 s of audio prints 0.0100 x.
  std::printf("audio %.0f s  wall %.1f s (%.4f x)  cpu %.1f s (%.4f x)  speakers %lld  turns %lld  ok %s\n", audio,
              wall, wall / audio, cpu, cpu / audio, static_cast<long long>(answer.value("speakers").toObject().size()),
              static_cast<long long>(answer.value("turns").toArray().size()),
              answer.value("ok").toBool() ? "true" : "false");
  return answer.value("ok").toBool() ? 0 : 1;
}
