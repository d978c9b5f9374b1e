#include "QuillonProcess.h"
#include "../calls/MeetingWindowHost.h"
#include "core/ChildProcess.h"
#include "core/DayNames.h"
#include "support/XServer.h"
#include "platform/speech/SpeechFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>

// The real application in Always On beside a private sound server (under
// with-pulse.sh): a client that the server calls "zoom" recording from the
// microphone is a call, as a meeting app is.
using namespace QuillonProcess;

namespace {
const QString kStarted = QStringLiteral("Quillon: call started by us.zoom.xos");

struct CallHome : Home {
  CallHome() { settings(R"({"alwaysOn": true, "mic": true})"); }
  QString openCall() const { return home + QStringLiteral("/.local/share/Quillon/open-call.json"); }
  QString closedSessions() const { return recordings() + QStringLiteral("/Meetings/app-sessions.jsonl"); }
};

// A sound-server client that looks like the meeting app on the microphone.
struct MeetingClient {
  QProcess p;
  MeetingClient() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_PROP"), QStringLiteral("application.process.binary=zoom"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("parecord"), {QStringLiteral("--device=virtmic"), QStringLiteral("/dev/null")});
    EXPECT_TRUE(p.waitForStarted(5000));
  }
  ~MeetingClient() { stop(); }
  void stop() {
    if (p.state() == QProcess::NotRunning) return;
    p.kill();
    p.waitForFinished(5000);
  }
};

bool play(const QString& sink, const QString& text, const QString& work) {
  const QString wav = work + QStringLiteral("/") + sink + QStringLiteral(".wav");
  if (!SpeechFixtures::speakWav(text, QStringLiteral("en-us"), wav)) return false;
  ChildRequest p{QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, wav}};
  p.timeLimit = 60;
  return ChildProcess::run(p).ok();
}

// The speakers of the day files' lines.
QStringList speakers(const QString& rec) {
  QStringList out;
  const QDir dir(rec + QStringLiteral("/Transcripts"));
  for (const QString& f : dir.entryList({QStringLiteral("*.jsonl")}, QDir::Files))
    for (const QByteArray& row : TestEnv::readFile(dir.filePath(f)).split('\n'))
      out << QJsonDocument::fromJson(row).object().value(QStringLiteral("who")).toString();
  return out;
}

// Seconds since `since` until the condition holds; -1 past the limit.
double secondsUntil(const QElapsedTimer& since, const std::function<bool()>& pred, int limitMs) {
  return TestEnv::waitFor(pred, limitMs) ? since.elapsed() / 1000.0 : -1;
}
}  // namespace

TEST(CallProcess, AMeetingAppOnTheMicrophoneIsACallWithBothSidesUntilItStops) {
  CallHome home;
  Copy app(home);
  ASSERT_TRUE(app.waitLaunched(home));
  // Recording runs before the call comes.
  ASSERT_TRUE(TestEnv::waitFor([&] { return !QDir(home.recordings()).entryList({"*.aac"}, QDir::Files).isEmpty(); }));
  MeetingClient client;
  QElapsedTimer clock;
  clock.start();
  const double started = secondsUntil(clock, [&] { return app.logged(kStarted); }, 15000);
  EXPECT_GE(started, 0) << app.stderrLines().join('\n').toStdString();
  EXPECT_LE(started, 3.0);
  EXPECT_TRUE(TestEnv::waitFor([&] { return QFileInfo::exists(home.openCall()); }));

  // The call's own transcribers start with the call; the sentences are said
  // again while no line of that side came of them (a loaded machine).
  const QString work = TestEnv::freshDir();
  const auto bothSides = [&] {
    const QStringList who = speakers(home.recordings());
    return who.contains(QStringLiteral("You")) && who.contains(QStringLiteral("Other side"));
  };
  TestEnv::waitFor([&] { return app.stderrLines().filter(QStringLiteral("live transcription ready")).size() >= 2; });
  for (int i = 0; i < 4 && !bothSides(); ++i) {
    const QStringList who = speakers(home.recordings());
    if (!who.contains(QStringLiteral("You")))
      ASSERT_TRUE(play(QStringLiteral("micsink"), QStringLiteral("the quick brown fox jumps over the lazy dog"), work));
    if (!who.contains(QStringLiteral("Other side")))
      ASSERT_TRUE(play(QStringLiteral("sys"), QStringLiteral("we will send the contract on friday morning"), work));
    TestEnv::waitFor(bothSides, 20000);
  }
  EXPECT_TRUE(bothSides()) << speakers(home.recordings()).join(',').toStdString() << "\n"
                           << app.stderrLines().join('\n').toStdString();

  const double lastSeen = now();
  clock.restart();
  client.stop();
  const double ended = secondsUntil(clock, [&] { return !QFileInfo::exists(home.openCall()); }, 60000);
  EXPECT_GE(ended, 19.0) << "the call is still on 20 s after its last sighting";
  EXPECT_LE(ended, 23.0);
  // The app session closes 45 s after the last sighting, ending at it.
  ASSERT_TRUE(TestEnv::waitFor([&] { return !TestEnv::readFile(home.closedSessions()).isEmpty(); }, 90000));
  const QJsonObject session = QJsonDocument::fromJson(TestEnv::readFile(home.closedSessions())).object();
  EXPECT_EQ(session.value("bundle").toString(), "us.zoom.xos");
  EXPECT_NEAR(session.value("to").toDouble(), lastSeen, 2.5);
  EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST(CallProcess, ACallOutlivesAKilledAppAndAnOldOneIsKeptAsItWas) {
  CallHome home;
  {
    Copy first(home);
    ASSERT_TRUE(first.waitLaunched(home));
    MeetingClient client;
    ASSERT_TRUE(TestEnv::waitFor([&] { return first.logged(kStarted); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return QFileInfo::exists(home.openCall()); }));
    first.stop(SIGKILL);
    Copy second(home);
    ASSERT_TRUE(TestEnv::waitFor([&] {
      return !second.stderrLines().filter(QRegularExpression("^Quillon: open call: resumed the call from \\S+ after a relaunch$")).isEmpty();
    })) << second.stderrLines().join('\n').toStdString();
    EXPECT_FALSE(second.logged(kStarted)) << "the resumed call is the same call";
    EXPECT_EQ(second.stop(SIGTERM), 0);
  }
  // Written by hand: a five-minute call last seen 200 s ago, no meeting.
  const double last = now() - 200;
  TestEnv::writeFile(home.openCall(), QStringLiteral("{\"start\":%1,\"lastSeen\":%2,\"apps\":[\"Zoom\"]}")
                                          .arg(last - 300, 0, 'f', 0).arg(last, 0, 'f', 0).toUtf8());
  Copy third(home);
  EXPECT_TRUE(TestEnv::waitFor([&] {
    return !third.stderrLines().filter(QRegularExpression("^Quillon: open call: the call from \\S+ ended while the app was closed; kept as it was$")).isEmpty();
  })) << third.stderrLines().join('\n').toStdString();
  EXPECT_TRUE(TestEnv::waitFor([&] { return !QFileInfo::exists(home.openCall()); }));
  EXPECT_EQ(third.stop(SIGTERM), 0);
}

TEST(CallProcess, AFinishedCallIsKeptAsAMeetingOnceItsItemIsDue) {
  CallHome home;
  Copy app(home);
  ASSERT_TRUE(app.waitLaunched(home));
  ASSERT_TRUE(TestEnv::waitFor([&] { return !QDir(home.recordings()).entryList({"*.aac"}, QDir::Files).isEmpty(); }));
  MeetingClient client;
  ASSERT_TRUE(TestEnv::waitFor([&] { return app.logged(kStarted); }, 15000)) << app.stderrLines().join('\n').toStdString();
  // A call is kept from a minute on; this one lasts a minute and a half.
  const double started = now();
  TestEnv::waitFor([&] { return now() - started >= 90; }, 120000);
  client.stop();

  const QString pending = home.recordings() + QStringLiteral("/Meetings/pending.json");
  const QString index = home.recordings() + QStringLiteral("/Meetings/index.jsonl");
  ASSERT_TRUE(TestEnv::waitFor([&] { return TestEnv::readFile(pending).contains("\"kind\":\"call\""); }, 90000))
      << app.stderrLines().join('\n').toStdString();
  const QJsonObject item = QJsonDocument::fromJson(TestEnv::readFile(pending)).array().at(0).toObject();
  EXPECT_TRUE(item.value("id").toString().startsWith("call-"));
  EXPECT_EQ(item.value("apps").toArray(), QJsonArray{"Zoom"});
  EXPECT_FALSE(QFileInfo::exists(index)) << "kept before its time";

  // Due 45 s after the end was seen, and taken at the next 20th beat.
  ASSERT_TRUE(TestEnv::waitFor([&] { return !TestEnv::readFile(index).isEmpty(); }, 180000))
      << app.stderrLines().join('\n').toStdString();
  EXPECT_GE(now(), item.value("notBefore").toDouble() - 1);
  const QList<QByteArray> rows = TestEnv::readFile(index).trimmed().split('\n');
  ASSERT_EQ(rows.size(), 1);
  const QJsonObject row = QJsonDocument::fromJson(rows[0]).object();
  EXPECT_EQ(row.value("kind").toString(), "call");
  EXPECT_TRUE(row.value("title").toString().startsWith("Zoom call")) << rows[0].constData();
  EXPECT_EQ(QDir(home.recordings() + QStringLiteral("/Saved")).entryList({"*.aac"}, QDir::Files).size(), 1);
  EXPECT_TRUE(TestEnv::waitFor([&] { return TestEnv::readFile(pending) == "[]"; }));
  EXPECT_TRUE(TestEnv::waitFor([&] { return !app.stderrLines().filter(QRegularExpression("^Quillon: kept Zoom call")).isEmpty(); }))
      << app.stderrLines().join('\n').toStdString();
  EXPECT_EQ(app.stop(SIGTERM), 0);
}

// The roster in the running application: a meeting app's gallery window on
// the desktop, under the application's own first-run window, is read by text
// recognition on the roster beat's pool thread.
TEST(CallProcess, AGalleryWindowGivesTheCallsRoster) {
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  MeetingWindowHost gallery(QStringLiteral("--gallery"), QStringLiteral("zoom"), x.display());
  ASSERT_TRUE(gallery.ready());
  CallHome home;
  home.display = x.display();
  Copy app(home);
  ASSERT_TRUE(app.waitLaunched(home));
  MeetingClient client;
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(TestEnv::waitFor([&] { return app.logged(kStarted); }, 20000)) << app.stderrLines().join('\n').toStdString();
  const double started = clock.elapsed() / 1000.0;
  const QString roster = home.home + QStringLiteral("/.local/share/Quillon/LiveCalls/") + DayNames::day(now()) +
                         QStringLiteral(" 000000 Always On/roster.json");
  // The roster file lists the calls of the folder; this call is the last.
  auto named = [&] {
    const QJsonArray calls = QJsonDocument::fromJson(TestEnv::readFile(roster)).object().value(QStringLiteral("calls")).toArray();
    return calls.isEmpty() ? 0 : calls.last().toObject().value(QStringLiteral("people")).toArray().size();
  };
  const double found = secondsUntil(clock, [&] { return named() >= 10; }, 180000);
  EXPECT_GE(found, 0) << "no roster: " << TestEnv::readFile(roster).constData() << "\n"
                      << app.stderrLines().join('\n').toStdString();
  std::printf("roster: %lld people, %.1f s after the call started\n", static_cast<long long>(named()), found - started);
  // The file is saved on the pool while the line is logged: either may come first.
  EXPECT_TRUE(TestEnv::waitFor([&] {
    return !app.stderrLines().filter(QRegularExpression("^Quillon: roster: \\d+ new on the call \\(ocr\\)")).isEmpty();
  })) << app.stderrLines().join('\n').toStdString();
  client.stop();
  EXPECT_EQ(app.stop(SIGTERM), 0) << app.stderrLines().join('\n').toStdString();
}
