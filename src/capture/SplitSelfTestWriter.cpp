/*
 * Exercises the two-channel writer and the file rules on real files in a temporary folder. A
 * Recorder wired to an empty sound server receives synthetic quarter-second buffers through its
 * self-test hooks. The checks wait for the encoded files, then load them to check their names,
 * their leading silence, which channel holds which voice, rotation at a boundary and the
 * replacement of a killed encoder. fileChecks then makes placeholder recordings and split files
 * with chosen times, and drives reconcile(), clip() and mirrorSaved() over them. The public
 * writerChecks runs the writer checks first and the file checks second, in one folder.
 */
#include "capture/SplitSelfTestWriter.h"

#include "capture/Recorder.h"
#include "capture/SplitAudio.h"
#include "core/Files.h"
#include "core/Scheduler.h"
#include "dayrecord/DayMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QDateTime>
#include <chrono>
#include <cmath>
#include <thread>
#include <utime.h>

namespace SplitSelfTest {
namespace {
using Check = std::function<void(bool ok, const QString& what)>;

// A fixture folder of the run's own, removed afterwards.
struct Folder {
  // The XXXXXX is filled in by QTemporaryDir, which also deletes the folder when the Folder is
  // destroyed.
  QTemporaryDir work{QDir::tempPath() + QStringLiteral("/quillon-split-XXXXXX")};
  QString path = work.path();
  // Creates Split up front so that fileChecks can write into it directly.
  Folder() { Files::ensurePrivateDir(path + QStringLiteral("/Split")); }
};

// Sets both the access and modification times to whole seconds; a failure is ignored.
void touch(const QString& path, double mtime) {
  const utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
  ::utime(QFile::encodeName(path).constData(), &times);
}

// The content is not audio; the file exists so that reconcile() judges it by its name and time.
void write(const QString& path, double mtime) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write("not audio");
  f.close();
  touch(path, mtime);
}

// A two-channel ADTS file of a 1000 Hz tone.
bool toneFile(const QString& path, double seconds) {
  return DayMemory::ffmpeg({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                            QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                            QStringLiteral("-i"), QStringLiteral("sine=f=1000:r=48000:d=%1").arg(seconds),
                            QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                            QStringLiteral("-b:a"), QStringLiteral("96k"), QStringLiteral("-f"), QStringLiteral("adts"),
                            path}) == 0;
}

// Seconds into the samples where sound first rises above -40 dB.
double firstSound(const std::vector<float>& s, int rate) {
  // An amplitude of 0.01 is -40 dB. Returns -1 when the samples never rise that far.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 0.01f) return static_cast<double>(i) / rate;
  return -1;
}

void fileChecks(const Check& check, const Folder& f) {
  // Now is rounded down to the minute, and t is an hour before it, so every file except the one
  // touched 30 s ago is far older than the still-writing limit.
  const double now = std::floor(QDateTime::currentSecsSinceEpoch() / 60.0) * 60.0;
  const double t = now - 3600;
  const QString split = SplitAudio::dir(f.path);
  auto name = [](double at) { return DayMemory::segmentName(at) + QStringLiteral(".aac"); };
  // A recording in the root spanning t to t+60, from its name and mtime.
  write(f.path + QLatin1Char('/') + name(t), t + 60);         // the recording of [t, t + 60]
  // Its dates, t+10 to t+40, lie inside the recording, so it must stay.
  write(split + QLatin1Char('/') + name(t + 10), t + 40);     // under it
  // No recording covers t+200 to t+230, so it must be the only file deleted.
  write(split + QLatin1Char('/') + name(t + 200), t + 230);   // its recording is gone
  // Nothing covers it, but its recent mtime must keep it for this pass.
  write(split + QLatin1Char('/') + name(t + 300), now - 30);  // no recording, but touched 30 s ago
  const QStringList gone = SplitAudio::reconcile(f.path, now);
  check(gone == QStringList{name(t + 200)} && QFileInfo::exists(split + QLatin1Char('/') + name(t + 10)) &&
            QFileInfo::exists(split + QLatin1Char('/') + name(t + 300)),
        QStringLiteral("two-channel files: a file goes with its recording, stays while it is covered, and waits while "
                       "it may still be written"));

  // The call audio began 12 s into the kept stretch.
  const bool made = toneFile(split + QLatin1Char('/') + name(t + 1012), 4);
  // Keeps t+1000 to t+1016 from a tone file that starts at t+1012, so the copy should hold 12 s of
  // nothing before the tone.
  const bool kept = made && SplitAudio::clip(f.path, t + 1000, t + 1016);
  const QString copy = SplitAudio::savedDir(f.path) + QLatin1Char('/') + name(t + 1000);
  const auto read = kept ? SplitAudio::load(copy, 0) : std::nullopt;
  const double onset = read ? firstSound(read->sys, SplitAudio::readRate) : -1;
  check(read && std::abs(onset - 12.0) <= 0.05 && read->mic.size() == read->sys.size(),
        QStringLiteral("two-channel files: a kept stretch whose call audio began 12 s in keeps it 12 s in (%1 s)")
            .arg(onset, 0, 'f', 3));
  // A kept clip in Saved with the copy's name. The first mirrorSaved() must keep the copy; once
  // the clip is removed, the second must delete it.
  write(f.path + QStringLiteral("/Saved/") + name(t + 1000), t);
  const QStringList kept1 = SplitAudio::mirrorSaved(f.path);
  QFile::remove(f.path + QStringLiteral("/Saved/") + name(t + 1000));
  const QStringList kept2 = SplitAudio::mirrorSaved(f.path);
  check(kept && kept1.isEmpty() && kept2 == QStringList{name(t + 1000)} && !QFileInfo::exists(copy),
        QStringLiteral("two-channel files: a kept copy stays while its clip is kept and goes after it"));
}

// A sound server with nothing in it: the self-test's recorder hears only
// what the hooks hand it.
class NoSoundServer final : public AudioSystem {
 public:
  // Reports no server, no devices and no input, so the recorder gets audio only through the
  // self-test hooks.
  bool available() const override { return false; }
  std::vector<AudioDevice> sources() override { return {}; }
  QString defaultInput() override { return {}; }
  QString defaultOutput() override { return {}; }
  QString defaultOutputMonitor() override { return {}; }
  std::unique_ptr<AudioInput> openInput(const QString&, const AudioStreamSpec&, Deliver, Ended, QString*) override {
    return nullptr;
  }
  std::optional<std::vector<AudioClient>> clients() override { return std::nullopt; }
  void setChangeHandler(ChangeHandler) override {}
};

constexpr int kRate = 48000;

// A sine at kRate, starting at phase zero.
std::vector<float> sine(double seconds, double hz, float amp) {
  std::vector<float> v(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = amp * static_cast<float>(std::sin(2 * M_PI * hz * i / kRate));
  return v;
}

// The amplitude of one frequency over a stretch (Goertzel).
double amplitude(const std::vector<float>& s, double from, double seconds, double hz, int rate) {
  const auto start = static_cast<std::size_t>(from * rate), n = static_cast<std::size_t>(seconds * rate);
  if (start + n > s.size() || n == 0) return 0;
  const double coeff = 2 * std::cos(2 * M_PI * hz / rate);
  double q1 = 0, q2 = 0;
  for (std::size_t i = start; i < start + n; ++i) {
    const double q0 = coeff * q1 - q2 + s[i];
    q2 = q1;
    q1 = q0;
  }
  return 2 * std::sqrt(std::max(q1 * q1 + q2 * q2 - q1 * q2 * coeff, 0.0)) / static_cast<double>(n);
}

// Member order matters: server and scheduler must be built before rec, which is constructed from
// them.
struct Hooks {
  NoSoundServer server;
  MainScheduler scheduler;
  Recorder rec{server, scheduler};
  QString dir;

  // Quarter-second buffers from `from`: the microphones and the stereo call, each a tone or silence.
  void feed(double from, double seconds, double micHz, double callHz) {
    // The -1e-9 keeps rounding in the running sum from adding a buffer. Example: feed(t, 1.5)
    // sends buffers at t, t+0.25 and so on up to t+1.25, six in all.
    for (double t = from; t < from + seconds - 1e-9; t += 0.25) {
      const std::vector<float> mic = sine(0.25, micHz, micHz > 0 ? 0.3f : 0.0f);
      const std::vector<float> one = sine(0.25, callHz, callHz > 0 ? 0.3f : 0.0f);
      std::vector<float> call(2 * one.size());
      // The call tone goes to both stereo channels.
      for (std::size_t i = 0; i < one.size(); ++i) call[2 * i] = call[2 * i + 1] = one[i];
      rec.splitSelfTestBuffer(mic, call, 2, kRate, dir, 60, t);
    }
  }
  // The encoder has written nearly this much (it starts slowly on a busy
  // machine, and a closed writer's encoder is interrupted 3 s on).
  bool encoded(double at, double seconds) const {
    // Polls for up to 600 × 100 ms, which is 60 s.
    const QString path = dir + QLatin1Char('/') + DayMemory::segmentName(at) + QStringLiteral(".aac");
    for (int i = 0; i < 600; ++i) {
      // Counts as done within 0.1 s of the length asked for.
      if (const auto d = DayMemory::adtsDuration(path); d && *d >= seconds - 0.1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

void writerChecks(const Check& check, const QString& root) {
  const double t = std::floor(QDateTime::currentSecsSinceEpoch() / 60.0) * 60.0 - 3600;
  // One 1024-sample AAC frame of encoder priming at 48 kHz, taken off the measured onset.
  const double priming = 1024.0 / kRate;
  {
    Hooks h;
    h.dir = root + QStringLiteral("/writer-lead");
    // The first buffer arrives 0.6 s into the second at t, so the file should be named for t and
    // start with silence.
    h.feed(t + 0.6, 1.4, 300, 0);  // the microphones alone
    h.feed(t + 2.0, 1.5, 0, 1000);  // then the call alone
    const bool written = h.encoded(t, 3.5);
    const QStringList paths = h.rec.splitSelfTestFinish(10);
    // Loaded only if the encoder caught up and exactly one file was made.
    const auto read = written && paths.size() == 1 ? SplitAudio::load(paths[0], 0) : std::nullopt;
    const double onset = read ? firstSound(read->mic, SplitAudio::readRate) - priming : -1;
    check(read && QFileInfo(paths[0]).fileName() == DayMemory::segmentName(t) + QStringLiteral(".aac") &&
              std::abs(onset - 0.6) <= 0.01,
          QStringLiteral("two-channel writer: a file started 0.6 s into a second is named for that second and begins "
                         "with 0.6 s of silence (%1 s)")
              .arg(onset, 0, 'f', 3));
    const int r = SplitAudio::readRate;
    // Each tone is above 0.2 on its own channel (it was fed at 0.3) and below 0.003 on the other,
    // at least about 40 dB down.
    check(read && amplitude(read->mic, 1.0, 0.5, 300, r) > 0.2 && amplitude(read->sys, 1.0, 0.5, 300, r) < 0.003 &&
              amplitude(read->sys, 2.5, 0.5, 1000, r) > 0.2 && amplitude(read->mic, 2.5, 0.5, 1000, r) < 0.003,
          QStringLiteral("two-channel writer: the microphones stay on channel 1 and the call audio on channel 2"));
  }
  {
    Hooks h;
    h.dir = root + QStringLiteral("/writer-rotation");
    // Buffers from t+58 to t+60 and then t+60 to t+62 cross the minute boundary.
    h.feed(t + 58, 2.0, 300, 1000);
    const bool first = h.encoded(t + 58, 2.0);
    h.feed(t + 60, 2.0, 300, 1000);
    const bool second = h.encoded(t + 60, 2.0);
    const QStringList paths = h.rec.splitSelfTestFinish(10);
    // value(1) gives an empty name when there is no second path, so the name check then fails
    // instead of going out of range.
    check(first && second && paths.size() == 2 &&
              QFileInfo(paths.value(1)).fileName() == DayMemory::segmentName(t + 60) + QStringLiteral(".aac"),
          QStringLiteral("two-channel writer: buffers across a rotation boundary make two files, the second named for "
                         "the boundary"));
  }
  {
    Hooks h;
    h.dir = root + QStringLiteral("/writer-killed");
    h.feed(t, 1.5, 300, 1000);
    const bool written = h.encoded(t, 1.5);
    // Stops the encoder behind the recorder's back after 1.5 s has been written.
    h.rec.splitSelfTestKillWriter();
    h.feed(t + 1.5, 29.75, 300, 1000);  // the stop is seen, then 29.75 s pass
    // Just before 30 s have passed, only the first file may exist.
    const QStringList before = QDir(h.dir).entryList({QStringLiteral("*.aac")});
    h.feed(t + 31.25, 1.5, 300, 1000);
    // Buffers resume at t+31.25, so the replacement file, named for t+31, should hold 0.25 s of
    // silence plus the 1.5 s fed.
    const bool replaced = h.encoded(t + 31, 1.75);
    const QStringList paths = h.rec.splitSelfTestFinish(10);
    check(written && replaced && before.size() == 1 && paths.size() == 2,
          QStringLiteral("two-channel writer: a killed encoder is replaced 30 s later, never sooner"));
  }
}
}  // namespace

void writerChecks(const Check& check) {
  // One temporary folder serves both groups of checks and is removed when f goes out of scope.
  const Folder f;
  // The writer checks use their own subfolders of the root; the file checks use the root and its
  // Split folder.
  writerChecks(check, f.path);
  fileChecks(check, f);
}
}  // namespace SplitSelfTest
