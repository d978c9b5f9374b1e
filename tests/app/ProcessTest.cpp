#include "core/JsonLines.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>

// The real executable, started headless: the single instance on the private
// session bus of the wrapper, the running marker, the unclean-exit note.

namespace {
const QString kBinary = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");

struct Home {
  QString root = TestEnv::freshDir(QStringLiteral("process"));
  QString home = root + QStringLiteral("/home");
  QString recordings() const { return home + QStringLiteral("/Recordings/Marrowby"); }
  QString marker() const { return recordings() + QStringLiteral("/Transcripts/.running"); }

  QProcessEnvironment env(bool withBus = true) const {
    QProcessEnvironment e = TestEnv::homeEnvironment(home);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
      e.remove(QString::fromLatin1(v));
    if (!withBus) e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return e;
  }
};

struct Copy {
  QProcess p;
  Copy(const Home& home, const QStringList& args, bool withBus = true) {
    p.setProcessEnvironment(home.env(withBus));
    p.setProgram(kBinary);
    p.setArguments(args);
    p.start();
    EXPECT_TRUE(p.waitForStarted(5000));
  }
  ~Copy() {
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(5000);
    }
  }
  // Waits until the copy has written its own running marker.
  bool waitLaunched(const Home& home) {
    const QByteArray pid = QByteArray::number(p.processId());
    return TestEnv::waitFor([&] { return TestEnv::readFile(home.marker()).startsWith(pid + ' '); }, 15000);
  }
  int stop(int signal) {
    ::kill(static_cast<pid_t>(p.processId()), signal);
    EXPECT_TRUE(p.waitForFinished(10000));
    return p.exitCode();
  }
  QStringList stderrLines() { return QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n')); }
};

void setMtime(const QString& path, double t) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t * 1000)),
                            QFileDevice::FileModificationTime));
}
}  // namespace

TEST(Process, ASecondCopyRefusesOrHandsOverAndTheFirstKeepsItsMarker) {
  Home home;
  Copy first(home, {});
  ASSERT_TRUE(first.waitLaunched(home));
  const QByteArray marker = TestEnv::readFile(home.marker());
  EXPECT_EQ(marker, QByteArray::number(first.p.processId()) + " 0");

  Copy refused(home, {"--foo", "bar"});
  ASSERT_TRUE(refused.p.waitForFinished(15000));
  EXPECT_EQ(refused.p.exitCode(), 2);
  EXPECT_TRUE(refused.stderrLines().contains(
      "Quillon: unknown option --foo; another copy is running, so nothing was done"));

  Copy background(home, {});
  ASSERT_TRUE(background.p.waitForFinished(15000));
  EXPECT_EQ(background.p.exitCode(), 0);
  EXPECT_TRUE(background.stderrLines().contains(
      "Quillon: second copy started in the background; the live copy keeps its window shut"));
  EXPECT_EQ(TestEnv::readFile(home.marker()), marker) << "a second copy never removes the live copy's marker";

  EXPECT_EQ(first.stop(SIGTERM), 0);
  EXPECT_FALSE(QFile::exists(home.marker()));
}

TEST(Process, AfterKillNineTheNextLaunchReportsTheGap) {
  Home home;
  TestEnv::writeFile(home.home + "/.config/quillon/io.quillon.Quillon.json", R"({"alwaysOn": true})");
  {
    Copy crashed(home, {});
    ASSERT_TRUE(crashed.waitLaunched(home));
    EXPECT_TRUE(TestEnv::readFile(home.marker()).endsWith(" 1"));
    crashed.stop(SIGKILL);
  }
  EXPECT_TRUE(QFile::exists(home.marker()));
  const QString segment = home.recordings() + "/2026-12-13_10-00-00+0000.aac";
  TestEnv::writeFile(segment, "aac");
  const double lastAudio = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 95;
  setMtime(segment, lastAudio);

  Copy next(home, {});
  ASSERT_TRUE(next.waitLaunched(home));
  const QString health = home.recordings() + "/Transcripts/capture-health.jsonl";
  ASSERT_TRUE(TestEnv::waitFor([&] { return !JsonLines::read(health).empty(); }, 5000));
  EXPECT_EQ(next.stop(SIGTERM), 0);
  const QStringList lines = next.stderrLines().filter("the last run ended without quitting");
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first() == "Quillon: the last run ended without quitting; nothing was recorded for 95 s" ||
              lines.first() == "Quillon: the last run ended without quitting; nothing was recorded for 96 s")
      << lines.first().toStdString();
  const auto rows = JsonLines::read(health);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].keys(), QStringList({"episode", "from", "how", "restarted", "to", "why"}));
  EXPECT_EQ(rows[0]["episode"].toInteger(), static_cast<qint64>(lastAudio));
  EXPECT_EQ(rows[0]["why"].toString(), "Quillon was not running (it ended unexpectedly)");
}

TEST(Process, HeadlessWithoutASessionBusStartsAndQuitsCleanly) {
  Home home;
  Copy alone(home, {"--unknown-here"}, false);
  ASSERT_TRUE(alone.waitLaunched(home));
  EXPECT_EQ(alone.stop(SIGTERM), 0);
  EXPECT_TRUE(alone.stderrLines().contains("Quillon: no session bus; running without the single-instance check"));
  EXPECT_FALSE(QFile::exists(home.marker()));
}
