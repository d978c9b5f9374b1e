// How long a session's first audio takes to reach the disk: the delay from
// the session's first sample to its first bytes on disk (the session's head),
// and, for comparison, to the encoder's first segment, over back-to-back
// sessions of the real recorder beside a private sound server (run under
// tests/support/with-pulse.sh). Each session is stopped as soon as the
// encoder has opened its segment, and the next starts at once, as a restart
// does.
// Usage: bench_capture_first_bytes [sessions]  (20 by default)
#include "capture/Recorder.h"
#include "core/Log.h"
#include "platform/audio/PulseAudioSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
class Lines final : public LogSink {
 public:
  bool defaultLevelEnabled() const override { return true; }
  void write(const QString& line) override {
    std::lock_guard<std::mutex> g(lock_);
    lines_ << line;
  }
  QStringList take() {
    std::lock_guard<std::mutex> g(lock_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex lock_;
  QStringList lines_;
};

void runFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The seconds a line of the session reports, or -1.
double secondsIn(const QStringList& lines, const QRegularExpression& pattern) {
  for (const QString& line : lines)
    if (const QRegularExpressionMatch m = pattern.match(line); m.hasMatch()) return m.captured(1).toDouble();
  return -1;
}

void report(const char* what, std::vector<double> delays) {
  if (delays.empty()) {
    std::printf("%-32s none measured\n", what);
    return;
  }
  std::sort(delays.begin(), delays.end());
  const double median = delays[delays.size() / 2];
  std::printf("%-32s n=%zu  median %.2f s  max %.2f s  min %.2f s\n", what, delays.size(), median, delays.back(),
              delays.front());
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 20;
  Lines log;
  AppLog::setSink(&log);
  QTemporaryDir tmp;
  const QString dir = tmp.path() + QStringLiteral("/rec");
  PulseAudioSystem audio;
  MainScheduler scheduler;
  const QRegularExpression head(QStringLiteral("first audio reached the disk ([0-9.]+) s after its first sample"));
  const QRegularExpression opened(QStringLiteral("opened its first segment ([0-9.]+) s after"));
  std::vector<double> toHead, toSegment;
  {
    Recorder rec(audio, scheduler);
    for (int i = 0; i < sessions; ++i) {
      if (!rec.start(true, dir, QStringLiteral("64k"), 15)) return 1;
      QStringList lines;
      QElapsedTimer waited;
      waited.start();
      // Until the encoder has its segment (at most a minute).
      while (secondsIn(lines, opened) < 0 && waited.elapsed() < 60000) {
        runFor(50);
        lines += log.take();
      }
      rec.stop();
      if (const double s = secondsIn(lines, head); s >= 0) toHead.push_back(s);
      if (const double s = secondsIn(lines, opened); s >= 0) toSegment.push_back(s);
      std::fprintf(stderr, "session %d: head %.2f s, segment %.2f s\n", i + 1, secondsIn(lines, head),
                   secondsIn(lines, opened));
    }
    runFor(2000);
  }
  AppLog::setSink(nullptr);
  report("first bytes on disk (head)", toHead);
  report("encoder's first segment opened", toSegment);
  return 0;
}
