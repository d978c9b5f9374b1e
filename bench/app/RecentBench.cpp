#include "app/ConsoleReads.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

// What the console's push reads every second while the window shows, with a
// recordings folder of N segments (Always On writes 96 a day, 35,040 a year):
// it must cost the same for a year as for a day.

namespace {
void fill(const QString& dir, int segments) {
  QDir().mkpath(dir + QStringLiteral("/Saved"));
  const time_t start = ::time(nullptr) - static_cast<time_t>(segments) * 900;
  for (int i = 0; i < segments; ++i) {
    const QString path = dir + QStringLiteral("/seg-%1.aac").arg(i, 6, 10, QLatin1Char('0'));
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0600);
    const struct timespec t[2] = {{start + i * 900, 0}, {start + i * 900, 0}};
    ::futimens(fd, t);
    ::close(fd);
  }
  // The folders last changed a while ago, as between two segments.
  const struct timespec settled[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  for (const QString& d : {dir, dir + QStringLiteral("/Saved")})
    ::utimensat(AT_FDCWD, QFile::encodeName(d).constData(), settled, 0);
}

// The console's reads over a recordings folder of N segments, read once as
// the first push after launch does.
struct Folder {
  QTemporaryDir home;
  QString recordings = home.path() + QStringLiteral("/Recordings/Marrowby");
  FakeClock clock;
  ConsoleCaches caches;
  ConsoleReads reads{clock, home.path(), caches, hooks()};
  explicit Folder(int segments) {
    fill(recordings, segments);
    reads.currentSlowReads(true);
  }
  ConsoleReads::Hooks hooks() {
    ConsoleReads::Hooks h;
    h.outputDir = [this] { return recordings; };
    return h;
  }
};

void PushReadsWithRecordings(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(folder.reads.currentSlowReads(true));
  state.SetLabel(std::to_string(state.range(0)) + " segments");
}
BENCHMARK(PushReadsWithRecordings)->Arg(96)->Arg(96 * 30)->Arg(96 * 365)->Unit(benchmark::kMicrosecond);

// The same read right after a new segment appeared (once per segment, every
// 15 minutes): the folder's names are read again, and only the new file is
// looked at.
void PushReadsAfterANewSegment(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QFile(folder.recordings + QStringLiteral("/new-%1.aac").arg(n++)).open(QIODevice::WriteOnly);
    state.ResumeTiming();
    benchmark::DoNotOptimize(folder.reads.currentSlowReads(true));
  }
  state.SetLabel(std::to_string(state.range(0)) + " segments");
}
BENCHMARK(PushReadsAfterANewSegment)->Arg(96)->Arg(96 * 365)->Unit(benchmark::kMicrosecond);
}  // namespace
