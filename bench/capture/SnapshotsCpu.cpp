// CPU time of the whole application recording beside a meeting window that
// shows one still slide, with slide snapshots on against off. Runs on a
// private display with a tray host, beside a private sound server:
//   tests/support/with-dbus.sh tests/support/with-xvfb.sh --tray tests/support/with-pulse.sh \
//     build/bench/capture/bench_capture_snapshots build/bin/quillon build/tests/calls/meeting-window [seconds]
// (60 s each by default; off, on, off, on). The application's CPU is that of
// all its threads over the measured stretch, read from /proc; its encoder is
// left out (the same in both runs).
#include "CpuTime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {
double processSeconds(long long pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    QThread::msleep(100);
  }
  return done();
}

struct Run {
  double cpu = -1;
  qsizetype slides = 0;
};

Run measure(const QString& quillon, const QString& work, bool share, double seconds) {
  const QString home = work + (share ? QStringLiteral("/on") : QStringLiteral("/off"));
  const QString recordings = home + QStringLiteral("/rec");
  QDir().mkpath(home + QStringLiteral("/.config/quillon"));
  QDir().mkpath(recordings);
  QFile settings(home + QStringLiteral("/.config/quillon/io.quillon.Quillon.json"));
  settings.open(QIODevice::WriteOnly);
  settings.write(QStringLiteral(R"({"alwaysOn": true, "mic": true, "transcribeEnabled": false, "didFirstLaunch": true, )"
                                R"("showWindowOnLaunch": false, "outputDir": "%1", "shareSnapshots": %2, "shareSnapshotsOffUntil": %3})")
                     .arg(recordings, share ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(QDateTime::currentSecsSinceEpoch() + 86400)
                     .toUtf8());
  settings.close();
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.setStandardOutputFile(home + QStringLiteral("/app.log"));
  app.start(quillon, {});
  Run run;
  if (!app.waitForStarted()) return run;
  const bool recording = waitFor(
      [&] { return !QDir(recordings).entryList({QStringLiteral("*.aac")}, QDir::Files).isEmpty(); }, 60);
  if (recording) {
    QThread::sleep(3);  // settled: the microphone, the stream and the first slide
    const double before = processSeconds(app.processId());
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
    run.cpu = processSeconds(app.processId()) - before;
  }
  QDir snapshots(recordings + QStringLiteral("/Snapshots"));
  for (const QString& day : snapshots.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    run.slides += QDir(snapshots.filePath(day)).entryList({QStringLiteral("*.png")}, QDir::Files).size();
  app.terminate();
  app.waitForFinished(30000);
  return run;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication core(argc, argv);
  if (argc < 3 || qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "usage (on a display): bench_capture_snapshots <quillon> <meeting-window> [seconds]\n");
    return 64;
  }
  const QString quillon = QString::fromLocal8Bit(argv[1]);
  const double seconds = argc > 3 ? std::atof(argv[3]) : 60;
  QTemporaryDir work;
  // The stand-in runs as "zoom", so its window is a meeting app's.
  const QString zoom = work.path() + QStringLiteral("/zoom");
  QFile::copy(QString::fromLocal8Bit(argv[2]), zoom);
  QFile::setPermissions(zoom, QFile::permissions(zoom) | QFileDevice::ExeOwner);
  QProcess window;
  window.start(zoom, {QStringLiteral("--slides")});
  if (!window.waitForStarted() || !window.waitForReadyRead(60000)) return 1;

  double total[2] = {0, 0};
  for (int round = 0; round < 2; ++round)
    for (bool share : {false, true}) {
      const Run run = measure(quillon, work.path() + QStringLiteral("/%1").arg(round), share, seconds);
      if (run.cpu < 0) {
        std::fprintf(stderr, "the application did not start recording\n");
        return 1;
      }
      total[share] += run.cpu;
      std::printf("snapshots %-3s %.0f s: %.2f s CPU, %lld slides filed\n", share ? "on" : "off", seconds, run.cpu,
                  static_cast<long long>(run.slides));
    }
  std::printf("snapshots on costs %.2f s CPU a minute more than off (%.1f%% of one core)\n",
              (total[1] - total[0]) / 2 / seconds * 60, (total[1] - total[0]) / 2 / seconds * 100);
  window.kill();
  window.waitForFinished();
  return 0;
}
