#include "app/AppDelegate.h"
#include "core/Log.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>

// The one-second tick on a day of N lines: it reads only the last line and
// the lines of the last minute, so a long day must cost what a short one does.

namespace {
class Recording final : public Capture {
 public:
  bool running() const override { return true; }
};

class Day final : public DayRecord {
 public:
  std::vector<DayLine> lines;
  const std::vector<DayLine>& recentLines() const override { return lines; }
};

class Quiet final : public LogSink {
 public:
  bool defaultLevelEnabled() const override { return false; }
  void write(const QString&) override {}
};

void TickWithDay(benchmark::State& state) {
  QTemporaryDir dir;
  FakeClock clock;
  FakeScheduler scheduler(clock);
  UserDefaults defaults(dir.path() + QStringLiteral("/settings.json"));
  DefaultServices base;
  Recording capture;
  Day day;
  // One line every two seconds, the newest a second ago, none attributed.
  const auto n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i)
    day.lines.push_back(DayLine{clock.now() - 1 - 2.0 * (n - 1 - i), QStringLiteral("words said"), {}, {}});
  AppEnvironment env;
  env.scheduler = &scheduler;
  env.defaults = &defaults;
  env.paths = AppPaths::rootedAt(dir.path());
  env.services = base.services();
  env.services.capture = &capture;
  env.services.day = &day;
  AppDelegate app(std::move(env));
  app.settings.alwaysOn = true;
  app.counters.purgeTick = 0;  // the purge is file work on its own queue
  for (auto _ : state) app.tick();
  state.SetLabel(std::to_string(n) + " lines");
}
BENCHMARK(TickWithDay)->Arg(100)->Arg(100'000)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  Quiet quiet;
  AppLog::setSink(&quiet);
  AppLog::setStderrFd(::open("/dev/null", O_WRONLY));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
