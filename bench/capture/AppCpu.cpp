// CPU time of the whole application recording (Always On, both sources,
// transcription off) against ffmpeg encoding the same audio from a file with
// the same arguments. Runs beside a private sound server, on a private
// display with a tray host (the window hidden, as on a desktop):
//   tests/support/with-pulse.sh tests/support/with-xvfb.sh --tray \
//     build/bench/capture/bench_capture_app build/bin/quillon [seconds]
// (120 s by default). Without a display the application runs offscreen and,
// with no tray to reach it by, shows its window and level meter. The
// application's CPU is that of all its threads and of its encoder over the
// measured stretch, read from /proc. Three bare encodings run just before
// the recording and three just after it, so that the figure meets the
// machine as it was around the recording (on a shared virtual machine the
// same work costs up to half as much again from one minute to the next);
// the ratio is against their median.
#include "CpuTime.h"
#include "capture/SegmentEncoder.h"
#include "core/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <map>
#include <vector>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// User and system seconds of a live process (all its threads), and its parent.
struct ProcCpu {
  double seconds = -1;
  long long parent = -1;
  QByteArray name;
  long long wakeUps = 0;  // voluntary context switches: each wait that ended
};

long long voluntarySwitches(const QString& statusPath) {
  QFile f(statusPath);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
  return 0;
}
ProcCpu procCpu(long long pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray stat = f.readAll();
  const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');  // from field 3 (state) on
  if (open < 0 || close < 0 || fields.size() < 13) return {};
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {(fields[11].toDouble() + fields[12].toDouble()) / tick, fields[1].toLongLong(), stat.mid(open + 1, close - open - 1)};
}

// Seconds of each of the process's threads, by thread id, with its name.
std::map<long long, ProcCpu> threadsOf(long long pid) {
  std::map<long long, ProcCpu> out;
  for (const QString& entry : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs)) {
    bool number = false;
    const long long tid = entry.toLongLong(&number);
    if (!number) continue;
    QFile f(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray stat = f.readAll();
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (open < 0 || close < 0 || fields.size() < 13) continue;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    out[tid] = {(fields[11].toDouble() + fields[12].toDouble()) / tick, pid, stat.mid(open + 1, close - open - 1),
                voluntarySwitches(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(tid))};
  }
  return out;
}

long long encoderOf(long long app) {
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const long long pid = entry.toLongLong(&number);
    if (!number) continue;
    const ProcCpu p = procCpu(pid);
    if (p.parent == app && p.name == "ffmpeg") return pid;
  }
  return -1;
}

bool sox(const QStringList& args) {
  ChildRequest r;
  r.program = QStringLiteral("sox");
  r.args = args;
  r.timeLimit = 120;
  return ChildProcess::run(r).ok();
}

void sleepFor(double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_capture_app <quillon> [seconds]\n");
    return 64;
  }
  const QString quillon = QString::fromLocal8Bit(argv[1]);
  const double seconds = argc > 2 ? std::atof(argv[2]) : 120;
  QTemporaryDir tmp;
  const QString home = tmp.path() + QStringLiteral("/home");
  const QString recordings = home + QStringLiteral("/rec");
  QDir().mkpath(home + QStringLiteral("/.config/quillon"));
  QDir().mkpath(recordings);
  QFile settings(home + QStringLiteral("/.config/quillon/io.quillon.Quillon.json"));
  settings.open(QIODevice::WriteOnly);
  settings.write(QStringLiteral(R"({"alwaysOn": true, "mic": true, "transcribeEnabled": false, )"
                                R"("didFirstLaunch": true, "showWindowOnLaunch": false, "outputDir": "%1"})")
                     .arg(recordings)
                     .toUtf8());
  settings.close();

  // The far side and the owner: changing sound on both, longer than the run.
  const QString length = QString::number(seconds + 40);
  const QString sys = tmp.path() + QStringLiteral("/sys.wav"), mic = tmp.path() + QStringLiteral("/mic.wav");
  const QString mic2 = tmp.path() + QStringLiteral("/mic2.wav"), mix = tmp.path() + QStringLiteral("/mix.f32");
  if (!sox({"-n", "-r", "48000", "-c", "2", sys, "synth", length, "pinknoise", "tremolo", "3", "90", "vol", "0.2"}) ||
      !sox({"-n", "-r", "48000", "-c", "1", mic, "synth", length, "brownnoise", "tremolo", "2", "80", "vol", "0.2"}) ||
      !sox({mic, mic2, "remix", "1", "1"}) ||
      !sox({"-m", sys, mic2, "-t", "f32", "-r", "48000", "-c", "2", mix, "trim", "0", QString::number(seconds)}))
    return 1;
  QDir().mkpath(tmp.path() + QStringLiteral("/bare"));
  QStringList args = SegmentEncoder::arguments(48000, 2, QStringLiteral("64k"), 900, tmp.path() + QStringLiteral("/bare"));
  args[args.indexOf(QStringLiteral("pipe:0"))] = mix;
  ChildRequest r;
  r.program = QStringLiteral("ffmpeg");
  r.args = args;
  r.timeLimit = 600;
  std::vector<double> bares;
  const auto encodeBare = [&] {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (!ChildProcess::run(r).ok()) return false;
    bares.push_back(cpuSeconds(RUSAGE_CHILDREN) - before);
    return true;
  };

  constexpr int kBare = 3;  // before the recording, and as many after it
  for (int i = 0; i < kBare; ++i)
    if (!encodeBare()) return 1;

  QProcess sysPlayer, micPlayer;
  sysPlayer.start(QStringLiteral("paplay"), {QStringLiteral("--device=sys"), sys});
  micPlayer.start(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), mic});

  const bool trayed = qEnvironmentVariableIsSet("QUILLON_TRAY_PID") && qEnvironmentVariableIsSet("DISPLAY");
  QProcess quillonProcess;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  // On a display with a tray host the window stays hidden, as on a desktop;
  // without one the application shows its window (nothing else reaches it).
  if (!trayed) {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
  }
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  quillonProcess.setProcessEnvironment(env);
  quillonProcess.setProcessChannelMode(QProcess::MergedChannels);
  quillonProcess.setStandardOutputFile(tmp.path() + QStringLiteral("/app.log"));
  quillonProcess.start(quillon, {});
  if (!quillonProcess.waitForStarted()) return 1;
  const long long pid = quillonProcess.processId();
  long long encoder = -1;
  for (int i = 0; i < 300 && encoder < 0; ++i) {
    sleepFor(0.1);
    encoder = encoderOf(pid);
  }
  if (encoder < 0) {
    std::fprintf(stderr, "the application did not start recording\n");
    return 1;
  }
  sleepFor(3);  // settled: the microphone and the stream are open
  const double app0 = procCpu(pid).seconds, enc0 = procCpu(encoder).seconds;
  const auto threads0 = threadsOf(pid);
  sleepFor(seconds);
  const double app1 = procCpu(pid).seconds, enc1 = procCpu(encoder).seconds;
  std::map<QByteArray, std::pair<double, long long>> byName;
  for (const auto& [tid, t] : threadsOf(pid)) {
    auto before = threads0.find(tid);
    const bool known = before != threads0.end();
    // Several threads carry the program's name; the main thread is told apart.
    const QByteArray name = tid == pid ? QByteArrayLiteral("(main thread)") : t.name;
    byName[name].first += t.seconds - (known ? before->second.seconds : 0);
    byName[name].second += t.wakeUps - (known ? before->second.wakeUps : 0);
  }
  quillonProcess.terminate();
  quillonProcess.waitForFinished(30000);
  sysPlayer.kill();
  micPlayer.kill();
  sysPlayer.waitForFinished();
  micPlayer.waitForFinished();
  for (int i = 0; i < kBare; ++i)
    if (!encodeBare()) return 1;
  std::vector<double> sorted = bares;
  std::sort(sorted.begin(), sorted.end());
  const double bare = (sorted[kBare - 1] + sorted[kBare]) / 2;

  const double application = app1 - app0, encoding = enc1 - enc0;
  std::printf("application recording %.0f s: %.2f s CPU (application %.2f s, encoder %.2f s)\n", seconds,
              application + encoding, application, encoding);
  for (const auto& [name, cost] : byName)
    if (cost.first >= 0.01 || cost.second >= 2 * seconds)
      std::printf("  thread %-16s %.2f s, %.1f wake-ups/s\n", name.constData(), cost.first, cost.second / seconds);
  QString each;
  for (double b : bares) each += QString::asprintf("%s%.2f", each.isEmpty() ? "" : ", ", b);
  std::printf("ffmpeg on the same %.0f s from a file: %.2f s CPU (median of %s: three before the recording, three after)\n",
              seconds, bare, each.toUtf8().constData());
  std::printf("ratio: %.2fx\n", bare > 0 ? (application + encoding) / bare : 0.0);
  return 0;
}
