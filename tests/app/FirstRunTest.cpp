#include "core/ChildProcess.h"
#include "core/Settings.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>

// A new owner's first minutes with the real application, as a person sees
// them: a private X server with software GL and a tray host, a private
// sound server, and only the screen to read (text recognition) and the
// mouse to act. The wrappers give DISPLAY and the sound server.

namespace {
const QString kBinary = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");
const QString kScreens = QStringLiteral(QUILLON_BINARY_DIR "/screens");

ChildResult tool(const QString& program, const QStringList& args, double limit = 30) {
  ChildRequest r;
  r.program = program;
  r.args = args;
  r.timeLimit = limit;
  r.env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));  // tesseract's threads crawl on a loaded machine
  return ChildProcess::run(r);
}

struct Word {
  QString text;
  QPoint centre;
  QString line;  // block, paragraph and line: words of one line share it
};

// What the screen says now; the picture is kept under `name` for a person to look at.
std::vector<Word> readScreen(const QString& name) {
  QDir().mkpath(kScreens);
  const QString shot = kScreens + QStringLiteral("/firstrun-") + name + QStringLiteral(".png");
  const QString big = TestEnv::root() + QStringLiteral("/ocr.png");
  tool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "x11grab", "-i", qEnvironmentVariable("DISPLAY"),
                                  "-frames:v", "1", shot});
  // Twice the size reads the page's small type reliably.
  tool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-i", shot, "-vf", "format=gray,scale=iw*2:ih*2", big});
  const ChildResult ocr = tool(QStringLiteral("tesseract"), {big, "-", "--psm", "3", "tsv"}, 60);
  std::vector<Word> words;
  for (const QString& row : QString::fromUtf8(ocr.out).split(QLatin1Char('\n'))) {
    const QStringList c = row.split(QLatin1Char('\t'));
    if (c.size() < 12 || c[11].trimmed().isEmpty() || c[0] == QLatin1String("level")) continue;
    const int x = c[6].toInt(), y = c[7].toInt(), w = c[8].toInt(), h = c[9].toInt();
    words.push_back({c[11].trimmed(), QPoint((x + w / 2) / 2, (y + h / 2) / 2), c[2] + '.' + c[3] + '.' + c[4]});
  }
  return words;
}

// Where the phrase stands on one line of the screen (its first word).
std::optional<QPoint> find(const std::vector<Word>& words, const QStringList& phrase) {
  for (std::size_t i = 0; i + phrase.size() <= words.size(); ++i) {
    bool all = true;
    for (int k = 0; k < phrase.size() && all; ++k)
      all = words[i + k].text == phrase[k] && words[i + k].line == words[i].line;
    if (all) return words[i].centre;
  }
  return std::nullopt;
}

QString said(const std::vector<Word>& words) {
  QStringList out;
  for (const Word& w : words) out << w.text;
  return out.join(QLatin1Char(' '));
}

struct Screen {
  std::vector<Word> words;
  // Reads the screen until every phrase shows; false after the limit.
  bool waitFor(const QString& step, const std::vector<QStringList>& phrases, int limitMs = 60000) {
    return TestEnv::waitFor(
        [&] {
          words = readScreen(step);
          for (const QStringList& p : phrases)
            if (!find(words, p)) return false;
          return true;
        },
        limitMs);
  }
  bool click(const QStringList& phrase) {
    const std::optional<QPoint> at = find(words, phrase);
    if (!at) return false;
    return tool(QStringLiteral("xdotool"), {"mousemove", QString::number(at->x()), QString::number(at->y()), "click", "1"})
        .ok();
  }
};

QStringList segments(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, {QStringLiteral("*.aac")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) out << it.next();
  return out;
}

// A private home for the application, its windows on the given platform.
QProcessEnvironment ownerEnvironment(const QString& home, const QString& platform) {
  QProcessEnvironment env = TestEnv::homeEnvironment(home);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  return env;
}

// A first launch on the wrapper's X server from a fresh private home; the home.
QString launchOnDisplay(QProcess& app, const QString& name) {
  const QString home = TestEnv::freshDir(name) + QStringLiteral("/home");
  app.setProcessEnvironment(ownerEnvironment(home, QStringLiteral("xcb")));
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(kBinary, {});
  return home;
}

// Seconds of audio in a segment file (0 when it does not decode).
double seconds(const QString& file) {
  const ChildResult r = tool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
  return static_cast<double>(r.out.size()) / (2 * 8000);
}
}  // namespace

TEST(FirstRun, RecorderViewSettingsAndBackThenAlwaysOnRecords) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under tests/support/with-xvfb.sh";
  QProcess app;
  const QString home = launchOnDisplay(app, QStringLiteral("firstrun"));
  ASSERT_TRUE(app.waitForStarted(10000));
  Screen screen;

  // The first launch opens the window on the recorder view, and the page draws.
  EXPECT_TRUE(screen.waitFor(QStringLiteral("recorder"), {{"Ready", "to", "listen"}, {"Pause", "captures"}}))
      << "the window shows: " << said(screen.words).toStdString();

  // Settings, and back.
  ASSERT_TRUE(screen.click({"Settings"})) << said(screen.words).toStdString();
  ASSERT_TRUE(screen.waitFor(QStringLiteral("settings"), {{"Always", "On"}, {"System", "audio"}, {"Transcription"}}))
      << said(screen.words).toStdString();
  ASSERT_TRUE(screen.click({"Recorder"})) << said(screen.words).toStdString();
  EXPECT_TRUE(screen.waitFor(QStringLiteral("back"), {{"Ready", "to", "listen"}})) << said(screen.words).toStdString();

  // Always On, switched on in the window, records.
  ASSERT_TRUE(screen.click({"Settings"}));
  ASSERT_TRUE(screen.waitFor(QStringLiteral("settings-again"), {{"Always", "On"}}));
  const QString recordings = home + QStringLiteral("/Recordings/Marrowby");
  EXPECT_TRUE(segments(recordings).isEmpty());
  ASSERT_TRUE(screen.click({"Always", "On"}));
  EXPECT_TRUE(TestEnv::waitFor([&] { return !segments(recordings).isEmpty(); }, 30000))
      << "no segment in " << recordings.toStdString();
  QElapsedTimer recordingFor;
  recordingFor.start();
  const UserDefaults saved(home + QStringLiteral("/.config/quillon/io.quillon.Quillon.json"));
  EXPECT_EQ(saved.storedBool(QStringLiteral("alwaysOn")), true);
  ASSERT_TRUE(screen.click({"Recorder"}));
  EXPECT_TRUE(screen.waitFor(QStringLiteral("recording"), {{"Listening"}, {"Stop", "recording"}}))
      << said(screen.words).toStdString();

  // The segment is written out only when it ends, so give it a few seconds of wall time first
  // (measured from its first appearance, whatever the screen reads cost).
  QStringList files = segments(recordings);
  ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
  TestEnv::waitFor([&] { return recordingFor.elapsed() >= 5000; }, 10000);

  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  if (!app.waitForFinished(10000)) {
    app.kill();
    app.waitForFinished(5000);
  }
  // The encoder finishes the segment once its input ends: it keeps all that was recorded.
  files = segments(recordings);
  ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(TestEnv::waitFor([&] { return seconds(files.first()) >= 3; }, 30000))
      << seconds(files.first()) << " s in " << files.first().toStdString() << " after "
      << recordingFor.elapsed() << " ms of recording";
  const QString log = QString::fromUtf8(app.readAll());
  EXPECT_EQ(log.count(QStringLiteral("web views draw")), 1) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("GL Type"))) << "the engine's banner is back";
}

// With start on launch and system audio on, as Always On leaves them, the
// launch records: system audio needs no grant on this desktop.
TEST(FirstRun, StartOnLaunchWithSystemAudioWritesASegment) {
  const QString home = TestEnv::freshDir(QStringLiteral("startonlaunch")) + QStringLiteral("/home");
  TestEnv::writeFile(home + QStringLiteral("/.config/quillon/io.quillon.Quillon.json"),
                     R"({"autoStartOnLaunch": true, "systemAudioEnabled": true, "didFirstLaunch": true})");
  const QString recordings = home + QStringLiteral("/Recordings/Marrowby");
  QProcess app;
  app.setProcessEnvironment(ownerEnvironment(home, QStringLiteral("offscreen")));
  app.start(kBinary, {});
  ASSERT_TRUE(app.waitForStarted(10000));
  // Launched: the running marker is written; the recording starts 1.4 s later.
  ASSERT_TRUE(TestEnv::waitFor([&] { return QFileInfo::exists(recordings + QStringLiteral("/Transcripts/.running")); }, 60000));
  // About 2 to 3.5 s here, even loaded; a heavily loaded machine gets more time.
  QElapsedTimer sinceLaunch;
  sinceLaunch.start();
  EXPECT_TRUE(TestEnv::waitFor([&] { return !segments(recordings).isEmpty(); }, 45000))
      << app.readAllStandardError().toStdString();
  std::printf("first segment %lld ms after the launch\n", static_cast<long long>(sinceLaunch.elapsed()));
  app.terminate();
  EXPECT_TRUE(app.waitForFinished(15000));
}

// The page's own "Start recording", clicked in the window a first run
// opens, records with system audio on as a new owner has it.
TEST(FirstRun, ThePagesStartRecordingWritesASegment) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under tests/support/with-xvfb.sh";
  QProcess app;
  const QString home = launchOnDisplay(app, QStringLiteral("pagestart"));
  ASSERT_TRUE(app.waitForStarted(10000));
  Screen screen;
  ASSERT_TRUE(screen.waitFor(QStringLiteral("page-start"), {{"Start", "recording"}})) << said(screen.words).toStdString();
  const QString recordings = home + QStringLiteral("/Recordings/Marrowby");
  ASSERT_TRUE(screen.click({"Start", "recording"}));
  EXPECT_TRUE(TestEnv::waitFor([&] { return !segments(recordings).isEmpty(); }, 30000))
      << QString::fromUtf8(app.readAll()).toStdString();
  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  EXPECT_TRUE(app.waitForFinished(15000));
}
