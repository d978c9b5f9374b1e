#pragma once
#include "core/Files.h"
#include "core/Json.h"
#include "daygraph/Context.h"
#include "daygraph/Diarize.h"
#include "dayrecord/DayMemory.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline double utcAt(int y, int mo, int d, int h, int mi, double s = 0) {
  return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, 0), QTimeZone::utc()).toSecsSinceEpoch()) + s;
}

// A stand-in diarization script: it notes each run (arguments, niceness,
// environment) in runs.log beside it, sleeps while a "sleep" file says so,
// and prints answer.txt.
inline constexpr char fakeDiarizeScript[] = R"py(import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
stat = open("/proc/self/stat").read()
nice = int(stat[stat.rindex(")") + 2:].split()[16])
with open(os.path.join(here, "runs.log"), "a") as f:
    f.write(json.dumps({"argv": sys.argv[1:], "nice": nice,
                        "bytecode": os.environ.get("PYTHONDONTWRITEBYTECODE")}) + "\n")
pause = os.path.join(here, "sleep")
if os.path.exists(pause):
    time.sleep(float(open(pause).read()))
answer = os.path.join(here, "answer.txt")
if os.path.exists(answer):
    sys.stdout.write(open(answer).read())
)py";

// A recordings root in UTC with Transcripts/, and an engine folder holding
// the stand-in script.
class GraphTest : public ::testing::Test {
 public:
  void SetUp() override {
    root = TestEnv::freshDir(QStringLiteral("rec"));
    engine = TestEnv::freshDir(QStringLiteral("engine"));
    QDir(root).mkpath(QStringLiteral("Transcripts"));
    TestEnv::writeFile(engine + "/local_diarize.py", fakeDiarizeScript);
    context.engine = engine;
    context.clock = &clock;
  }

  QString cacheDir() const { return DayGraph::diarizeCacheDir(root); }
  // A segment file whose modification time says it ran `length` seconds.
  QString segment(const QString& name, const QByteArray& bytes = "audio", double length = 1) {
    const QString path = root + "/" + name;
    TestEnv::writeFile(path, bytes);
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    const double start = *DayMemory::segmentStart(name);
    f.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64((start + length) * 1000), QTimeZone::utc()),
                  QFileDevice::FileModificationTime);
    return path;
  }
  void answer(const QByteArray& text) { TestEnv::writeFile(engine + "/answer.txt", text); }
  void cache(const QString& stem, const QJsonObject& answer) {
    QDir().mkpath(cacheDir());
    TestEnv::writeFile(cacheDir() + "/" + stem + ".json", Json::encode(answer));
  }
  std::vector<QJsonObject> runs() const {
    std::vector<QJsonObject> out;
    for (const QByteArray& line : TestEnv::readFile(engine + "/runs.log").split('\n'))
      if (auto o = Json::decodeObject(line)) out.push_back(*o);
    return out;
  }

  TestEnv::ScopedZone zone{"UTC"};
  FakeClock clock{utcAt(2026, 1, 1, 12, 0)};
  QString root, engine;
  DayGraph::Context context;
};

// A diarization answer: speakers with their prints and durations, and turns
// (speaker id, start, end) in seconds from the segment's start.
struct Speaker {
  const char* id;
  std::vector<double> embedding;
  double duration = 1;
};
struct TurnAt {
  const char* id;
  double start, end;
};
inline QJsonObject answerOf(std::vector<Speaker> speakers, std::vector<TurnAt> turns, QJsonObject names = {},
                            qint64 size = 5) {
  QJsonObject s;
  for (const Speaker& sp : speakers) {
    QJsonArray emb;
    for (double v : sp.embedding) emb.append(v);
    s.insert(sp.id, QJsonObject{{"embedding", emb}, {"duration", sp.duration}});
  }
  QJsonArray t;
  for (const TurnAt& turn : turns) t.append(QJsonObject{{"speaker", turn.id}, {"start", turn.start}, {"end", turn.end}});
  return {{"ok", true}, {"turns", t}, {"speakers", s}, {"names", names}, {"threshold", 0.8}, {"size", size}};
}
