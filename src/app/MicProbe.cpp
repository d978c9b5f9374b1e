/*
 * Runs a command-line microphone probe. It opens either an input-only microphone or a record
 * stream and counts the frames its callbacks deliver over a timed interval. It then asks the sound
 * server for its clients and picks out this process's audio contexts. The capture callbacks fill a
 * shared Counter under its mutex while the calling thread sleeps and reads it. verdict turns
 * coverage, drops and contexts into a pass or fail with reasons, and run prints them and returns 0
 * or 1.
 */
#include "app/MicProbe.h"

#include "capture/InputOnlyMic.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace MicProbe {
Options parse(const QStringList& arguments) {
  Options o;
  o.engine = arguments.contains(QStringLiteral("--engine"));
  const qsizetype at = arguments.indexOf(QStringLiteral("--probe-mic-unit"));
  // Seconds come from the first finite number after --probe-mic-unit, skipping other words; e.g.
  // "--probe-mic-unit --engine 5" gives 5. Without the flag, indexOf gives -1 and the loop does
  // not run.
  for (qsizetype i = at + 1; at >= 0 && i < arguments.size(); ++i) {
    bool ok = false;
    const double v = arguments.at(i).toDouble(&ok);
    if (ok && std::isfinite(v)) {
      o.seconds = v;
      break;
    }
  }
  return o;
}

// Only clients whose id string equals pid count, and each with an open side gives one line.
QStringList contextLines(const std::vector<AudioClient>& clients, const QString& pid) {
  QStringList out;
  for (const AudioClient& c : clients) {
    if (c.processId != pid) continue;  // whole ids: 12 is not 123
    QStringList sides;
    if (c.input) sides << QStringLiteral("audio-in");
    if (c.output) sides << QStringLiteral("audio-out");
    if (!sides.isEmpty()) out << QStringLiteral("Resources: ") + sides.join(QLatin1Char(' '));
  }
  return out;
}

Verdict verdict(bool listed, const QStringList& contexts, double coverage, long long dropped) {
  const bool out = std::any_of(contexts.begin(), contexts.end(), [](const QString& l) { return l.contains(QStringLiteral("audio-out")); });
  const bool in = std::any_of(contexts.begin(), contexts.end(), [](const QString& l) { return l.contains(QStringLiteral("audio-in")); });
  const bool steady = coverage >= 0.9 && coverage <= 1.2 && dropped == 0;
  Verdict v;
  if (!listed) v.reasons << QStringLiteral("NOT MEASURED: the sound server did not list its clients");
  if (contexts.isEmpty()) v.reasons << QStringLiteral("NOT MEASURED: no audio context found for this process");
  if (out) v.reasons << QStringLiteral("an output side is open");
  if (!contexts.isEmpty() && !in) v.reasons << QStringLiteral("the context has no audio-in");
  if (!steady)
    v.reasons << QStringLiteral("audio covered %1% of the interval with %2 dropped (need 90% to 120%, 0 dropped)")
                     .arg(QString::number(coverage * 100, 'f', 0))
                     .arg(dropped);
  v.pass = steady && listed && in && !out;
  return v;
}

namespace {
// Shared by the capture thread and the measuring thread.
struct Counter {
  std::mutex lock;
  long long buffers = 0;
  long long frames = 0;
  float peak = 0;
  // The peak is found before locking, so the lock is held only for the three updates.
  void add(const float* samples, std::size_t count) {
    if (!samples) return;  // a hole: audio that never arrived
    float p = 0;
    for (std::size_t i = 0; i < count; ++i) p = std::max(p, std::fabs(samples[i]));
    std::lock_guard<std::mutex> g(lock);
    ++buffers;
    frames += static_cast<long long>(count);
    peak = std::max(peak, p);
  }
  long long framesNow() {
    std::lock_guard<std::mutex> g(lock);
    return frames;
  }
};

// Either kind of capture, open until stop().
struct Capture {
  std::unique_ptr<InputOnlyMic> mic;
  std::unique_ptr<AudioInput> stream;
  QString label;
  // Only the input-only microphone counts drops; a record stream reports 0.
  long long dropped() const { return mic ? mic->droppedBuffers() : 0; }
  void stop() {
    if (mic) mic->stop();
    if (stream) stream->stop();
  }
};

constexpr int kRate = 48000;
constexpr int kFrames = InputOnlyMic::preferredIOFrames;

Capture open(AudioSystem& audio, bool engine, Counter& counter) {
  Capture c;
  if (!engine) {
    c.mic = InputOnlyMic::start(audio, std::nullopt, kFrames, QStringLiteral("probe"), nullptr,
                                [&counter](const float* s, std::size_t n) { counter.add(s, n); });
    if (c.mic)
      c.label = QStringLiteral("input-only microphone, %1 Hz, IO buffer %2 frames").arg(kRate).arg(c.mic->ioFrames());
    return c;
  }
  AudioStreamSpec spec;
  spec.rate = kRate;
  spec.channels = 1;
  spec.fragmentFrames = kFrames;
  c.stream = audio.openInput(
      QString(), spec, [&counter](const float* s, std::size_t n) { counter.add(s, n); }, [](const QString&) {});
  if (c.stream) c.label = QStringLiteral("record stream, %1 Hz, fragment %2 frames").arg(kRate).arg(kFrames);
  return c;
}

// A monotonic clock; only differences between two readings are used.
double uptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
void sleepFor(double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); }
}  // namespace

int run(AudioSystem& audio, const Options& options, const std::function<void(const QString&)>& print) {
  Counter counter;
  Capture capture = open(audio, options.engine, counter);
  if (!capture.mic && !capture.stream) {
    print(QStringLiteral("probe-mic-unit: FAIL could not open the microphone"));
    return 1;
  }
  // The first half second is left out of the measurement, and the interval lasts at least 2
  // seconds.
  sleepFor(0.5);
  const long long frames0 = counter.framesNow();
  const double t0 = uptime();
  sleepFor(std::max(options.seconds, 2.0));
  const long long frames1 = counter.framesNow();
  const double interval = uptime() - t0;

  // Asked while the capture is still open.
  const std::optional<std::vector<AudioClient>> clients = audio.clients();
  // Dropped is read before stop, like the clients list above.
  const long long dropped = capture.dropped();
  capture.stop();
  long long buffers = 0, frames = 0;
  float peak = 0;
  {
    std::lock_guard<std::mutex> g(counter.lock);
    buffers = counter.buffers;
    frames = counter.frames;
    peak = counter.peak;
  }
  // The process id is matched as decimal text.
  const QStringList contexts =
      clients ? contextLines(*clients, QString::number(::getpid())) : QStringList();
  // Coverage is frames measured over frames expected. E.g. 240000 frames in 5.0 seconds at 48000
  // Hz give 1.0, and 192000 give 0.8, a fail.
  const double coverage = static_cast<double>(frames1 - frames0) / (kRate * interval);

  print(QStringLiteral("probe-mic-unit: %1; %2 buffers, %3 frames in %4 s (%5 a second), coverage %6%, %7 dropped, peak %8")
            .arg(capture.label)
            .arg(buffers)
            .arg(frames)
            .arg(QString::number(interval, 'f', 1), QString::number(buffers / interval, 'f', 1),
                 QString::number(coverage * 100, 'f', 0))
            .arg(dropped)
            .arg(QString::number(peak, 'f', 3)));
  print(QStringLiteral("probe-mic-unit: this process's audio contexts: ") +
        (contexts.isEmpty() ? QStringLiteral("NOT FOUND") : contexts.join(QStringLiteral(" | "))));
  const Verdict v = verdict(clients.has_value(), contexts, coverage, dropped);
  print((v.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL")) +
        (v.reasons.isEmpty() ? QString() : QStringLiteral(" (") + v.reasons.join(QStringLiteral("; ")) + QLatin1Char(')')));
  // Exits with 0 on pass and 1 on fail.
  return v.pass ? 0 : 1;
}
}  // namespace MicProbe
