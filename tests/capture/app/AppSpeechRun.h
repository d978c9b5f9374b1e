#pragma once
// The real application, as a person runs it: Always On with the microphone
// and transcription on during a call, beside a private sound server (under with-pulse.sh),
// sentences spoken in espeak-ng voices into the virtual microphone and the
// output, then the day file it wrote against the same recogniser run over
// the whole segments it recorded. Shared by the end-to-end test and the bench.
#include "platform/speech/SpeechFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <map>
#include <unistd.h>

namespace AppSpeechRun {
struct Sentence {
  QString text;
  QString voice;   // an espeak-ng voice
  QString sink;    // "micsink" (the microphone) or "sys" (the output)
  double pauseAfter = 2;
};

struct Options {
  // Above 0: the sentences as one talk without pauses, over a tone of this
  // pitch (Hz), played into the first sentence's sink.
  double toneHz = 0;
};

struct Result {
  QString error;  // why the run could not be made; empty when it was
  QStringList lines;  // the day file's texts, in time order
  QStringList whole;  // the utterances of the whole-segment decode
  QString spoken;     // every sentence, in order
  double speechSeconds = 0;
  // CPU seconds from the first sentence to the quit: the application's own
  // process, its live speech engines alone, and its children (the encoder,
  // the web console).
  double appCpu = 0, engineCpu = 0, childCpu = 0;
  QString log;
};

namespace detail {
inline void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

inline double ticksToSeconds(long long ticks) { return static_cast<double>(ticks) / ::sysconf(_SC_CLK_TCK); }

// utime + stime of a /proc stat line (fields 14 and 15), after the command.
inline long long statTicks(const QByteArray& stat) {
  const int close = stat.lastIndexOf(')');
  const QList<QByteArray> f = stat.mid(close + 2).split(' ');
  return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : 0;
}
inline long long ppidOf(const QByteArray& stat) {
  const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return f.size() > 1 ? f[1].toLongLong() : 0;
}
inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Cpu {
  double app = 0, engine = 0, children = 0;
};
// The process, its speech engine threads and its live descendants.
inline Cpu cpuOf(long long pid) {
  Cpu c;
  c.app = ticksToSeconds(statTicks(readAll(QStringLiteral("/proc/%1/stat").arg(pid))));
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (readAll(tasks + "/" + t + "/comm").contains("live.engine"))
      c.engine += ticksToSeconds(statTicks(readAll(tasks + "/" + t + "/stat")));
  std::map<long long, long long> parent;
  std::map<long long, long long> ticks;
  for (const QString& p : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const long long id = p.toLongLong(&number);
    if (!number) continue;
    const QByteArray stat = readAll("/proc/" + p + "/stat");
    if (stat.isEmpty()) continue;
    parent[id] = ppidOf(stat);
    ticks[id] = statTicks(stat);
  }
  for (const auto& [id, t] : ticks) {
    for (long long up = parent[id]; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == pid) {
        c.children += ticksToSeconds(t);
        break;
      }
  }
  return c;
}

inline bool sox(const QStringList& args) {
  ChildRequest p{QStringLiteral("sox"), args};
  p.timeLimit = 120;
  return ChildProcess::run(p).ok();
}

inline double wavSeconds(const QString& wav) {
  ChildRequest p{QStringLiteral("soxi"), {QStringLiteral("-D"), wav}};
  p.timeLimit = 10;
  return QString::fromUtf8(ChildProcess::run(p).out).trimmed().toDouble();
}

// Plays the whole file, however long (the talk over a tone is two minutes).
inline bool play(const QString& sink, const QString& wav) {
  ChildRequest p{QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, wav}};
  p.timeLimit = wavSeconds(wav) + 30;
  return ChildProcess::run(p).ok();
}

// The day files' lines, in time order.
inline QStringList dayLines(const QString& rec) {
  std::vector<std::pair<double, QString>> lines;
  const QDir transcripts(rec + QStringLiteral("/Transcripts"));
  for (const QString& day : transcripts.entryList({QStringLiteral("*.jsonl")}, QDir::Files))
    for (const QByteArray& row : readAll(transcripts.filePath(day)).split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(row).object();
      if (o.contains(QStringLiteral("text")))
        lines.emplace_back(o.value(QStringLiteral("t")).toDouble(), o.value(QStringLiteral("text")).toString());
    }
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList out;
  for (const auto& l : lines) out << l.second;
  return out;
}

// The segments, in time order, once the encoder has let go of them.
inline QStringList segments(const QString& rec) {
  const QDir dir(rec);
  QStringList out;
  qint64 last = -1;
  for (int i = 0; i < 100; ++i) {  // the encoder ends half a second after the quit
    qint64 size = 0;
    out.clear();
    for (const QString& f : dir.entryList({QStringLiteral("*.aac")}, QDir::Files, QDir::Name)) {
      out << dir.filePath(f);
      size += QFileInfo(dir.filePath(f)).size();
    }
    if (size == last && size > 0) break;
    last = size;
    spin(300);
  }
  return out;
}

// Waits (at most five minutes) until the day file holds `lines` lines and
// has not changed for 20 s. A loaded machine decodes slower than real time,
// and what a quit leaves for the engines is bounded: the run then compares
// what the live path heard, with only the last sentence left to the quit.
// The count alone is not enough: during a call, an engine far behind the
// others lets the layered one write a second copy of a sentence first.
inline void catchUp(const QString& rec, qsizetype lines, const QProcess& app) {
  QElapsedTimer waited, still;
  waited.start();
  still.start();
  QStringList seen = dayLines(rec);
  while (waited.elapsed() < 300000 && app.state() == QProcess::Running) {
    if (seen.size() >= lines && still.elapsed() >= 20000) return;
    spin(250);
    const QStringList now = dayLines(rec);
    if (now != seen) still.restart();
    seen = now;
  }
}
}  // namespace detail

// Runs the application in `home` (HOME of the test) with the sentences; when
// `quitAtOnce`, the last sentence waits until the day file has a line for
// each one before it and has settled, and the application is told to quit
// the moment it has been played, before it could have ended that phrase
// itself.
inline Result run(const QString& appPath, const std::vector<Sentence>& sentences, const QString& work,
                  bool quitAtOnce, const Options& options = {}) {
  using namespace detail;
  Result r;
  const QString rec = work + QStringLiteral("/rec");
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", qEnvironmentVariable("HOME") + "/.config") +
                         QStringLiteral("/quillon");
  QDir().mkpath(rec);
  QDir().mkpath(config);
  QJsonObject settings{{QStringLiteral("alwaysOn"), true},
                       {QStringLiteral("mic"), true},
                       {QStringLiteral("outputDir"), rec}};
  QFile s(config + QStringLiteral("/io.quillon.Quillon.json"));
  if (!s.open(QIODevice::WriteOnly) || s.write(QJsonDocument(settings).toJson()) < 0) {
    r.error = QStringLiteral("cannot write the settings");
    return r;
  }
  s.close();
  QStringList wavs;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const QString wav = work + QStringLiteral("/sentence-%1.wav").arg(i);
    if (!SpeechFixtures::speakWav(sentences[i].text, sentences[i].voice, wav)) {
      r.error = QStringLiteral("espeak-ng failed");
      return r;
    }
    wavs << wav;
    r.spoken += (r.spoken.isEmpty() ? QString() : QStringLiteral(" ")) + sentences[i].text;
    r.speechSeconds += wavSeconds(wav);
  }
  std::vector<Sentence> plays = sentences;
  if (options.toneHz > 0 && !sentences.empty()) {
    const QString talk = work + QStringLiteral("/talk.wav"), tone = work + QStringLiteral("/tone.wav"),
                  mixed = work + QStringLiteral("/talk-over-tone.wav");
    if (!sox(QStringList(wavs) << talk) ||
        !sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), tone, QStringLiteral("synth"),
              QString::number(wavSeconds(talk)), QStringLiteral("sine"), QString::number(options.toneHz),
              QStringLiteral("vol"), QStringLiteral("0.1")}) ||
        !sox({QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("1"), talk, QStringLiteral("-v"),
              QStringLiteral("1"), tone, mixed})) {
      r.error = QStringLiteral("sox failed");
      return r;
    }
    wavs = {mixed};
    plays = {Sentence{{}, {}, sentences.front().sink, sentences.back().pauseAfter}};
  }

  // A call is on throughout, as when the far side speaks: a client the
  // server calls "zoom" holds the microphone. Outside a call the recorder
  // keeps system audio silent.
  QProcess meeting;
  QProcessEnvironment meetingEnv = QProcessEnvironment::systemEnvironment();
  meetingEnv.insert(QStringLiteral("PULSE_PROP"), QStringLiteral("application.process.binary=zoom"));
  meeting.setProcessEnvironment(meetingEnv);
  meeting.start(QStringLiteral("parecord"), {QStringLiteral("--device=virtmic"), QStringLiteral("/dev/null")});
  if (!meeting.waitForStarted(10000)) {
    r.error = QStringLiteral("the meeting client did not start");
    return r;
  }
  struct Ender {
    QProcess& p;
    ~Ender() {
      p.kill();
      p.waitForFinished(5000);
    }
  } endMeeting{meeting};

  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(appPath, {});
  if (!app.waitForStarted(10000)) {
    r.error = QStringLiteral("the application did not start");
    return r;
  }
  const auto logged = [&](const char* text) {
    r.log += QString::fromUtf8(app.readAll());
    return r.log.contains(QLatin1String(text));
  };
  QElapsedTimer wait;
  wait.start();
  const auto ready = [&] { return logged("live transcription ready") && logged("call started by us.zoom.xos"); };
  while (!ready() && wait.elapsed() < 60000 && app.state() == QProcess::Running) spin(100);
  if (!ready()) {
    r.error = QStringLiteral("the live transcriber never became ready, or the call never started");
    app.kill();
    app.waitForFinished(5000);
    return r;
  }
  spin(1000);
  const Cpu before = cpuOf(app.processId());
  for (std::size_t i = 0; i < plays.size(); ++i) {
    const bool last = i + 1 == plays.size();
    if (last && quitAtOnce) catchUp(rec, static_cast<qsizetype>(i), app);
    if (!play(plays[i].sink, wavs[i])) {
      r.error = QStringLiteral("paplay did not play %1").arg(wavs[i]);
      app.kill();
      app.waitForFinished(5000);
      return r;
    }
    if (!(last && quitAtOnce)) spin(static_cast<int>(plays[i].pauseAfter * 1000));
  }
  const Cpu after = cpuOf(app.processId());
  r.appCpu = after.app - before.app;
  r.engineCpu = after.engine - before.engine;
  r.childCpu = after.children - before.children;
  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  if (!app.waitForFinished(60000)) {
    r.error = QStringLiteral("the application did not quit");
    app.kill();
  }
  r.log += QString::fromUtf8(app.readAll());
  r.lines = dayLines(rec);
  r.whole = SpeechFixtures::decodeWhole(segments(rec));
  return r;
}
}  // namespace AppSpeechRun
