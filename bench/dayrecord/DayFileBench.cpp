// Reading a day file of 100 000 lines and rendering its Markdown transcript,
// the work the record repeats on its io queue after every taken line.
#include "core/JsonLines.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/HealthLog.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
constexpr int lineCount = 100'000;
const QString day = QStringLiteral("2026-11-18");

// Builds, in a temporary folder, one day file of lineCount lines and a health log.
struct Fixture {
  QTemporaryDir dir;
  QString root;
  Fixture() {
    // Fixes the zone to UTC and tells DayMemory of the change, so the result does not depend on
    // the machine's zone.
    qputenv("TZ", "UTC");
    DayMemory::zoneChanged();
    root = dir.path();
    const double start = 1'794'960'000;  // 2026-11-18 00:00:00 UTC
    std::vector<DayLine> lines;
    lines.reserve(lineCount);
    // The null entry gives every fourth line no speaker.
    const char* speakers[] = {"You", "Other side", nullptr, "Ann"};
    for (int i = 0; i < lineCount; ++i) {
      const char* who = speakers[i % 4];
      // Mostly steady talk, with a long pause every 500 lines so conversations form.
      const double t = start + i * 0.8 + (i / 500) * 600.0 + (i % 7) * 0.013;
      lines.push_back({t, QStringLiteral("line %1: the quick brown fox jumps over the lazy dog again").arg(i),
                       who ? std::optional<QString>(QString::fromLatin1(who)) : std::nullopt, std::nullopt});
    }
    QDir().mkpath(root + QStringLiteral("/Transcripts"));
    DayMemory::writeJSONL(lines, root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"));
    // Adds 200 episodes 400 s apart. Each has one record of a 30 s stop and one of a recovery 45 s
    // after it, both keyed by the same episode value.
    for (int i = 0; i < 200; ++i) {
      const qint64 e = static_cast<qint64>(start) + i * 400;
      HealthLog::append(root, {{"from", e}, {"to", e + 30}, {"why", "mic stopped"}, {"restarted", true}, {"episode", e}});
      HealthLog::append(root, {{"episode", e}, {"recovered", e + 45}});
    }
  }
};

// The function-local static builds the fixture once, on first use, and all benchmarks share it, so
// setup is never timed. The temporary folder lasts until the program exits.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ReadDayFile(benchmark::State& state) {
  const QString path = fixture().root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl");
  for (auto _ : state) {
    auto lines = DayMemory::readDayFile(path);
    // A failed read, or any count other than lineCount, marks the benchmark as an error.
    if (!lines || lines->size() != lineCount) state.SkipWithError("short read");
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReadDayFile)->Unit(benchmark::kMillisecond);

void BM_RenderTranscript(benchmark::State& state) {
  for (auto _ : state) DayMemory::renderTranscript(fixture().root, day);
}
BENCHMARK(BM_RenderTranscript)->Unit(benchmark::kMillisecond);

void BM_TranscriptMarkdownOnly(benchmark::State& state) {
  // The day file and the health gaps are read once, outside the loop, so only the Markdown
  // building is timed.
  const auto lines = *DayMemory::readDayFile(fixture().root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"));
  const auto gaps = DayMemory::healthGaps(fixture().root, day);
  for (auto _ : state) benchmark::DoNotOptimize(DayMemory::transcriptMarkdown(DayMemory::longDay(day), lines, {}, gaps));
}
BENCHMARK(BM_TranscriptMarkdownOnly)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
