// A long day through the record: 50 000 lines of continuous talk, each taken
// by DayMemory::ingest with the one-second ticks between them, timed until
// its io work (day file, live feed, live state, Markdown when due) is done.
// The cost of a line must stay flat from the first line of the day to the
// last; it is set against appending the same lines to a file. A second
// measure takes lines in turns into that long day and into an empty one, so
// the machine's load weighs on both alike.
// Usage: bench_day_lines [lines] [folder on the disk to measure]
#include "core/Clock.h"
#include "core/JsonLines.h"
#include "dayrecord/DayMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point a) { return std::chrono::duration<double, std::milli>(Steady::now() - a).count(); }

DayLine lineAt(int i, double t) {
  const char* speakers[] = {"You", "Other side", nullptr, "You"};
  const char* who = speakers[i % 4];
  return {t, QStringLiteral("line %1: we should move the review to Thursday after the design call").arg(i),
          who ? std::optional<QString>(QString::fromLatin1(who)) : std::nullopt, std::nullopt};
}

// The median of a stretch: a shared, busy machine adds outliers to any mean.
double median(const std::vector<double>& v, int from, int to) {
  std::vector<double> part(v.begin() + from, v.begin() + to);
  std::nth_element(part.begin(), part.begin() + static_cast<long>(part.size() / 2), part.end());
  return part[part.size() / 2];
}

void row(const std::vector<double>& record, const std::vector<double>& append, int from, int to) {
  const double r = median(record, from, to);
  const double a = median(append, from, to);
  std::printf("%6d-%-7d %16.4f %16.4f %8.1f\n", from, to - 1, r, a, r / a);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qputenv("TZ", "UTC");
  DayMemory::zoneChanged();
  const int count = argc > 1 ? std::atoi(argv[1]) : 50'000;
  QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/day-lines-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/day-lines-XXXXXX"));
  const QString root = temp.path() + QStringLiteral("/rec");
  const double start = 1'794'960'000 + 60;  // 2026-11-18 00:01 UTC
  const double spacing = 82'000.0 / count;  // the day, with room at its end for the turns

  FakeClock clock(start);
  std::vector<double> record(static_cast<size_t>(count));
  {
    DayMemory memory(clock);
    memory.setSupportDir(temp.path() + QStringLiteral("/support"));
    memory.setRoot(root);
    double ticked = start;
    for (int i = 0; i < count; ++i) {
      const double t = start + i * spacing;
      const auto began = Steady::now();
      for (; ticked + 1 <= t; ticked += 1) memory.tick(ticked + 1);
      clock.setNow(t);
      memory.ingest(lineAt(i, t).text, t, lineAt(i, t).who, false);
      memory.io().sync([] {});
      record[static_cast<size_t>(i)] = msSince(began);
    }
  }

  // The same lines appended to a file, one open, write and close each.
  std::vector<double> append(static_cast<size_t>(count));
  const QString plain = temp.path() + QStringLiteral("/plain.jsonl");
  for (int i = 0; i < count; ++i) {
    const QByteArray encoded = lineAt(i, start + i * spacing).encode();
    const auto began = Steady::now();
    JsonLines::appendEncoded(plain, {encoded});
    append[static_cast<size_t>(i)] = msSince(began);
  }

  const auto began = Steady::now();
  DayMemory::renderTranscript(root, QStringLiteral("2026-11-18"));
  const double wholeRender = msSince(began);

  // Turns: the long day and an empty one, line for line.
  constexpr int turns = 1000;
  std::vector<double> longDay, emptyDay;
  {
    FakeClock longClock(start), emptyClock(start);
    DayMemory full(longClock), empty(emptyClock);
    full.setSupportDir(temp.path() + QStringLiteral("/support"));
    full.setRoot(root);
    empty.setSupportDir(temp.path() + QStringLiteral("/support-empty"));
    empty.setRoot(temp.path() + QStringLiteral("/empty"));
    auto take = [](DayMemory& memory, FakeClock& clock, int i, double t) {
      const auto began = Steady::now();
      clock.setNow(t);
      memory.tick(t);
      memory.ingest(lineAt(i, t).text, t, lineAt(i, t).who, false);
      memory.io().sync([] {});
      return msSince(began);
    };
    for (int i = 0; i < turns; ++i) {
      const double t = start + count * spacing + i * 1.72;
      const double a = take(full, longClock, count + i, t);
      const double b = take(empty, emptyClock, i, t);
      if (i >= 10) {  // after the long day's first render, which reads it whole
        longDay.push_back(a);
        emptyDay.push_back(b);
      }
    }
  }

  std::printf("day-lines: %d lines %.2f s apart in one day (continuous talk: one conversation)\n", count, spacing);
  std::printf("%-14s %16s %16s %8s   (medians)\n", "lines", "record ms/line", "append ms/line", "ratio");
  const int bucket = std::min(1000, count / 10);
  for (int from = 0; from + bucket <= count; from += count / 10) row(record, append, from, from + bucket);
  if ((count - bucket) % (count / 10) != 0) row(record, append, count - bucket, count);
  std::printf("whole-day render at the end (each line paid this before): %.1f ms\n", wholeRender);
  const int n = static_cast<int>(longDay.size());
  std::printf("in turns, %d lines each: after %d lines %.4f ms/line, on an empty day %.4f ms/line (medians)\n", n,
              count, median(longDay, 0, n), median(emptyDay, 0, n));
  return 0;
}
