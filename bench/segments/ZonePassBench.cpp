// A week of Always On (672 quarter-hour segments, each with a diarize cache
// and a title) after a zone change: the migration pass against a bare
// rename(2) loop over the same 2016 files, and the launch pass that finds
// nothing to do (it runs on the main thread).
#include "segments/MigrationPass.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
using namespace SegmentZones;
constexpr int segmentCount = 7 * 24 * 4;
const QTimeZone istanbul(QByteArrayLiteral("Europe/Istanbul"));
const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
const double weekStart = 1'793'750'400;  // 2026-11-02 00:00:00 UTC

// Every file of the week under its name in one zone, relative to the root.
QStringList names(const QTimeZone& zone) {
  QStringList out;
  for (int i = 0; i < segmentCount; ++i) {
    const QString stem = offsetStamp(weekStart + i * 900.0, zone);
    out << stem + QStringLiteral(".aac") << QStringLiteral("Transcripts/diarize/") + stem + QStringLiteral(".json")
        << QStringLiteral(".organized/") + stem + QStringLiteral(".aac.json");
  }
  return out;
}

struct Week {
  QTemporaryDir dir;
  QString root = dir.path();
  explicit Week(const QTimeZone& zone) {
    QDir().mkpath(root + QStringLiteral("/Transcripts/diarize"));
    QDir().mkpath(root + QStringLiteral("/.organized"));
    for (const QString& name : names(zone)) {
      QFile f(root + QLatin1Char('/') + name);
      if (f.open(QIODevice::WriteOnly)) f.write("x");
    }
  }
};

void BM_PassAfterZoneChange(benchmark::State& state) {
  Week week(istanbul);
  bool home = true;
  for (auto _ : state) {
    const QTimeZone& now = home ? newYork : istanbul;
    Ledger ledger{{0, zoneId(home ? istanbul : newYork)}};
    const PassResult r = migrate(week.root, ledger, now, weekStart + 8 * 86400, false, {}, {});
    if (r.moves.size() != 3u * segmentCount) state.SkipWithError("not every file moved");
    home = !home;
  }
  state.counters["files"] = 3 * segmentCount;
}
BENCHMARK(BM_PassAfterZoneChange)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BareRenames(benchmark::State& state) {
  Week week(istanbul);
  const QStringList abroad = names(istanbul), atHome = names(newYork);
  std::vector<QByteArray> from, to;
  for (int i = 0; i < abroad.size(); ++i) {
    from.push_back(QFile::encodeName(week.root + QLatin1Char('/') + abroad[i]));
    to.push_back(QFile::encodeName(week.root + QLatin1Char('/') + atHome[i]));
  }
  bool home = true;
  for (auto _ : state) {
    for (size_t i = 0; i < from.size(); ++i) {
      const QByteArray& a = home ? from[i] : to[i];
      const QByteArray& b = home ? to[i] : from[i];
      if (std::rename(a.constData(), b.constData()) != 0) state.SkipWithError("rename failed");
    }
    home = !home;
  }
  state.counters["files"] = static_cast<double>(from.size());
}
BENCHMARK(BM_BareRenames)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_LaunchPassFindsNothing(benchmark::State& state) {
  Week week(newYork);
  for (auto _ : state) {
    Ledger ledger{{0, zoneId(newYork)}};
    const PassResult r = migrate(week.root, ledger, newYork, weekStart + 8 * 86400, false, {}, {});
    if (!r.moves.empty()) state.SkipWithError("something moved");
  }
}
BENCHMARK(BM_LaunchPassFindsNothing)->Unit(benchmark::kMillisecond)->MinTime(3);
}  // namespace

BENCHMARK_MAIN();
