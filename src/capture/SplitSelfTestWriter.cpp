#include "capture/SplitSelfTestWriter.h"

#include "capture/SplitAudio.h"
#include "core/Files.h"
#include "dayrecord/DayMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <cmath>
#include <utime.h>

namespace SplitSelfTest {
namespace {
using Check = std::function<void(bool ok, const QString& what)>;

// A fixture folder of the run's own, removed afterwards.
struct Folder {
  QString path = QDir::tempPath() + QStringLiteral("/quillon-split-%1").arg(QCoreApplication::applicationPid());
  Folder() {
    QDir(path).removeRecursively();
    Files::ensurePrivateDir(path + QStringLiteral("/Split"));
  }
  ~Folder() { QDir(path).removeRecursively(); }
};

void touch(const QString& path, double mtime) {
  const utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
  ::utime(QFile::encodeName(path).constData(), &times);
}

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
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 0.01f) return static_cast<double>(i) / rate;
  return -1;
}

void fileChecks(const Check& check) {
  Folder f;
  const double now = std::floor(QDateTime::currentSecsSinceEpoch() / 60.0) * 60.0;
  const double t = now - 3600;
  const QString split = SplitAudio::dir(f.path);
  auto name = [](double at) { return DayMemory::segmentName(at) + QStringLiteral(".aac"); };
  write(f.path + QLatin1Char('/') + name(t), t + 60);         // the recording of [t, t + 60]
  write(split + QLatin1Char('/') + name(t + 10), t + 40);     // under it
  write(split + QLatin1Char('/') + name(t + 200), t + 230);   // its recording is gone
  write(split + QLatin1Char('/') + name(t + 300), now - 30);  // no recording, but touched 30 s ago
  const QStringList gone = SplitAudio::reconcile(f.path, now);
  check(gone == QStringList{name(t + 200)} && QFileInfo::exists(split + QLatin1Char('/') + name(t + 10)) &&
            QFileInfo::exists(split + QLatin1Char('/') + name(t + 300)),
        QStringLiteral("two-channel files: a file goes with its recording, stays while it is covered, and waits while "
                       "it may still be written"));

  // The call audio began 12 s into the kept stretch.
  const bool made = toneFile(split + QLatin1Char('/') + name(t + 1012), 4);
  const bool kept = made && SplitAudio::clip(f.path, t + 1000, t + 1016);
  const QString copy = SplitAudio::savedDir(f.path) + QLatin1Char('/') + name(t + 1000);
  const auto read = kept ? SplitAudio::load(copy, 0) : std::nullopt;
  const double onset = read ? firstSound(read->sys, SplitAudio::readRate) : -1;
  check(read && std::abs(onset - 12.0) <= 0.05 && read->mic.size() == read->sys.size(),
        QStringLiteral("two-channel files: a kept stretch whose call audio began 12 s in keeps it 12 s in (%1 s)")
            .arg(onset, 0, 'f', 3));
  write(f.path + QStringLiteral("/Saved/") + name(t + 1000), t);
  const QStringList kept1 = SplitAudio::mirrorSaved(f.path);
  QFile::remove(f.path + QStringLiteral("/Saved/") + name(t + 1000));
  const QStringList kept2 = SplitAudio::mirrorSaved(f.path);
  check(kept && kept1.isEmpty() && kept2 == QStringList{name(t + 1000)} && !QFileInfo::exists(copy),
        QStringLiteral("two-channel files: a kept copy stays while its clip is kept and goes after it"));
}
}  // namespace

void writerChecks(const Check& check) { fileChecks(check); }
}  // namespace SplitSelfTest
