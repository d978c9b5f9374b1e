/*
 * Runs the built executable as a child process through the QuillonProcess helpers. Home supplies
 * an isolated home, settings, a bus switch and extra environment; Copy launches the program,
 * captures its stderr and stops or awaits it. The tests cover the single-instance check with and
 * without a session bus, the running marker and its removal at an orderly quit, the gap report and
 * health row after SIGKILL, and a second copy that starts nothing heavy. They also cover ending an
 * engine script at quit, keeping a settings file that does not parse, a private page folder, test
 * options that bypass the instance check, and launch clean-ups that touch only the application's
 * own files.
 */
#include "QuillonProcess.h"
#include "core/Json.h"
#include "core/JsonLines.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <sys/stat.h>
#include <unistd.h>
#include <QRegularExpression>

// The real executable, started headless: the single instance on the private
// session bus of the wrapper, the running marker, the unclean-exit note.

using namespace QuillonProcess;

TEST(Process, ASecondCopyRefusesOrHandsOverAndTheFirstKeepsItsMarker) {
  Home home;
  Copy first(home, {});
  ASSERT_TRUE(first.waitLaunched(home));
  const QByteArray marker = TestEnv::readFile(home.marker());
  // The marker holds the pid and a second field: 0 here, and 1 in the alwaysOn launch below.
  EXPECT_EQ(marker, QByteArray::number(first.p.processId()) + " 0");

  // An unknown option while another copy is live makes the second copy exit with 2 and do nothing.
  Copy refused(home, {"--foo", "bar"});
  ASSERT_TRUE(refused.p.waitForFinished(15000));
  EXPECT_EQ(refused.p.exitCode(), 2);
  EXPECT_TRUE(refused.stderrLines().contains(
      "Quillon: unknown option --foo; another copy is running, so nothing was done"));

  // A plain second launch exits 0 and hands over without opening the window.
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
    // SIGKILL skips the quit path, so the marker stays behind (checked next). The next launch
    // reads that leftover marker as an unclean end.
    crashed.stop(SIGKILL);
  }
  EXPECT_TRUE(QFile::exists(home.marker()));
  const QString segment = home.recordings() + "/2026-12-13_10-00-00+0000.aac";
  TestEnv::writeFile(segment, "aac");
  const double lastAudio = now() - 95;
  // The segment's modification time, 95 s ago, is taken as the moment of the last audio.
  setMtime(segment, lastAudio);

  const double launched = now();
  Copy next(home, {});
  ASSERT_TRUE(next.waitLaunched(home));
  const QString health = home.recordings() + "/Transcripts/capture-health.jsonl";
  ASSERT_TRUE(TestEnv::waitFor([&] { return !JsonLines::read(health).empty(); }, 20000));
  const double noted = now();
  EXPECT_EQ(next.stop(SIGTERM), 0);
  const QStringList lines = next.stderrLines().filter("the last run ended without quitting");
  ASSERT_EQ(lines.size(), 1);
  // The gap runs to the moment the copy looked, somewhere between its launch
  // and its note (a loaded machine takes seconds to launch it).
  const QRegularExpressionMatch m =
      QRegularExpression("^Quillon: the last run ended without quitting; nothing was recorded for (\\d+) s$")
          .match(lines.first());
  ASSERT_TRUE(m.hasMatch()) << lines.first().toStdString();
  const int gap = m.captured(1).toInt();
  // Example: launched 95 s after the last audio and noted 98 s after gives a gap between 95 and
  // 99. The +1 allows for rounding.
  EXPECT_GE(gap, static_cast<int>(launched - lastAudio)) << lines.first().toStdString();
  EXPECT_LE(gap, static_cast<int>(noted - lastAudio) + 1) << lines.first().toStdString();
  const auto rows = JsonLines::read(health);
  ASSERT_EQ(rows.size(), 1u);
  // QJsonObject returns keys sorted, so this compares the exact key set.
  EXPECT_EQ(rows[0].keys(), QStringList({"episode", "from", "how", "restarted", "to", "why"}));
  // The episode is the whole second of the last audio.
  EXPECT_EQ(rows[0]["episode"].toInteger(), static_cast<qint64>(lastAudio));
  EXPECT_EQ(rows[0]["why"].toString(), "Quillon was not running (it ended unexpectedly)");
}

TEST(Process, HeadlessWithoutASessionBusStartsAndQuitsCleanly) {
  Home home;
  home.withBus = false;
  // Without a bus, even an unknown option does not stop a lone copy from launching.
  Copy alone(home, {"--unknown-here"});
  ASSERT_TRUE(alone.waitLaunched(home));
  EXPECT_EQ(alone.stop(SIGTERM), 0);
  EXPECT_TRUE(alone.stderrLines().contains("Quillon: no session bus; the lock file alone keeps this copy single"));
  EXPECT_FALSE(QFile::exists(home.marker()));
}

TEST(Process, WithoutABusTheLockFileStillKeepsOneCopy) {
  Home home;
  home.withBus = false;
  Copy first(home);
  ASSERT_TRUE(first.waitLaunched(home));
  const QByteArray marker = TestEnv::readFile(home.marker());

  Copy second(home);
  EXPECT_EQ(second.ended(), 0);
  EXPECT_TRUE(second.logged("Quillon: second copy started in the background; the live copy keeps its window shut"));
  EXPECT_EQ(TestEnv::readFile(home.marker()), marker);
  Copy refused(home, {"--foo"});
  // The lock file alone still refuses an unknown option with exit code 2.
  EXPECT_EQ(refused.ended(), 2);

  EXPECT_EQ(first.stop(SIGTERM), 0);
  EXPECT_FALSE(QFile::exists(home.marker()));
}

// The second copy is told apart before it starts anything heavy: no sound
// server connection, no system bus, no browser engine process.
TEST(Process, ASecondCopyStartsNothingBeforeItQuits) {
  Home home;
  Copy first(home);
  ASSERT_TRUE(first.waitLaunched(home));

  // These local sockets take the place of the sound server and system bus through the environment;
  // a connection within 200 ms would show that the second copy reached them.
  QLocalServer pulse, systemBus;
  ASSERT_TRUE(pulse.listen(home.root + "/pulse.sock"));
  ASSERT_TRUE(systemBus.listen(home.root + "/system-bus.sock"));
  const QString engineRan = home.root + "/web-engine-started";
  const QString engine = home.root + "/fake-web-engine";
  // Running this script leaves a file behind, so its absence shows the engine process was never
  // started.
  TestEnv::writeFile(engine, "#!/bin/sh\ntouch '" + engineRan.toUtf8() + "'\n");
  QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // A copy of Home keeps the same home folder, so the first copy is found and only the environment
  // differs.
  Home probe = home;
  probe.extra = {{"PULSE_SERVER", "unix:" + pulse.fullServerName()},
                 {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + systemBus.fullServerName()},
                 {"QTWEBENGINEPROCESS_PATH", engine}};
  Copy second(probe);
  EXPECT_EQ(second.ended(), 0);
  EXPECT_FALSE(pulse.waitForNewConnection(200)) << "the second copy connected to the sound server";
  EXPECT_FALSE(systemBus.waitForNewConnection(200)) << "the second copy connected to the system bus";
  EXPECT_FALSE(QFile::exists(engineRan)) << "the second copy started the browser engine";
  EXPECT_EQ(first.stop(SIGTERM), 0);
}

// A quit while an engine script runs ends the script instead of waiting
// for it (meanwhile the recorder was already stopped and a relaunch was
// refused as a second copy).
TEST(Process, AQuitDuringAnEngineJobEndsTheJob) {
  Home home;
  // An installed layout whose preflight script takes a minute.
  const QString prefix = home.root + "/prefix";
  const QString engine = prefix + "/share/quillon/engine";
  QDir().mkpath(prefix + "/bin");
  QDir().mkpath(engine);
  // The binary in prefix/bin sits beside share/quillon/engine and so runs this folder's
  // preflight.py.
  ASSERT_TRUE(QFile::copy(kBinary, prefix + "/bin/quillon"));
  ASSERT_TRUE(QFile::copy(QUILLON_SOURCE_DIR "/engine/capture_ui.py", engine + "/capture_ui.py"));
  const QString pidFile = home.root + "/preflight.pid";
  // The script writes its own pid and then sleeps for 60 s.
  TestEnv::writeFile(engine + "/preflight.py",
                     "import os, time\nopen(" + ("'" + pidFile + "'").toUtf8() +
                         ", 'w').write(str(os.getpid()))\ntime.sleep(60)\n");

  Copy first(home, {}, prefix + "/bin/quillon");
  ASSERT_TRUE(first.waitLaunched(home));
  ASSERT_TRUE(TestEnv::waitFor([&] { return !TestEnv::readFile(pidFile).isEmpty(); }, 15000)) << "the job never ran";
  const pid_t job = TestEnv::readFile(pidFile).toInt();
  // Signal 0 only tests whether the pid exists.
  ASSERT_EQ(::kill(job, 0), 0);

  // A 10 s limit, far below the script's 60 s sleep, shows the quit did not wait for it.
  EXPECT_EQ(first.stop(SIGTERM, 10000), 0) << "the quit waited for the engine script";
  EXPECT_TRUE(TestEnv::waitFor([&] { return ::kill(job, 0) != 0; }, 5000)) << "the engine script outlived the quit";
}

// A stray comma in a hand-edited settings file: the owner's recordings
// folder, retention and shortcut survive, and the file is kept aside.
TEST(Process, ASettingsFileThatDoesNotParseKeepsTheOwnersSettings) {
  Home home;
  const QString folder = home.root + "/MyRecordings";
  const QByteArray handEdit =
      "{\"outputDir\": \"" + folder.toUtf8() + "\", \"retentionHours\": 72,, \"recShortcut\": \"ctrl+opt+p\"}";
  home.settings(handEdit);
  Copy copy(home);
  // The marker starts with this copy's pid. Finding it under the hand-edited outputDir shows that
  // folder was used.
  const QByteArray own = QByteArray::number(copy.p.processId()) + ' ';
  EXPECT_TRUE(TestEnv::waitFor([&] { return TestEnv::readFile(folder + "/Transcripts/.running").startsWith(own); },
                               20000))
      << "the recordings folder was not the owner's";
  EXPECT_EQ(copy.stop(SIGTERM), 0);

  const auto settings = Json::decodeObject(TestEnv::readFile(home.settingsFile())).value_or(QJsonObject());
  EXPECT_EQ(settings.value("outputDir").toString(), folder);
  EXPECT_EQ(settings.value("retentionHours").toInt(), 72);
  EXPECT_EQ(settings.value("recShortcut").toString(), "ctrl+opt+p");
  // Exactly one file kept aside, byte for byte the hand edit.
  const QStringList aside = QDir(QFileInfo(home.settingsFile()).path()).entryList({"io.quillon.Quillon.json.unreadable-*"});
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(TestEnv::readFile(QFileInfo(home.settingsFile()).path() + "/" + aside.first()), handEdit);
  EXPECT_EQ(copy.stderrLines().filter("could not be read; kept it as " + aside.first()).size(), 1);
}

// Without XDG_RUNTIME_DIR the console page never goes into a shared
// temporary folder another user owns: they could replace the page.
TEST(Process, WithoutARuntimeFolderThePageGoesToAPrivateFolderOfItsOwn) {
  Home home;
  const QString tmp = home.root + "/tmp";
  const QString planted = tmp + "/quillon";
  ASSERT_TRUE(QDir().mkpath(planted));
  TestEnv::writeFile(planted + "/ktrcapture-ui.html", "planted");
  // Handing the folder to another user needs root, so the test is skipped otherwise.
  if (::chown(QFile::encodeName(planted).constData(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to plant";
  ::chmod(QFile::encodeName(planted).constData(), 0777);
  // An empty XDG_RUNTIME_DIR and a TMPDIR under the test root send the page into this temporary
  // folder.
  home.extra = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", tmp}};
  Copy copy(home);
  ASSERT_TRUE(copy.waitLaunched(home));
  // Exactly one quillon-* folder holding the page counts as the copy's own.
  auto ownPage = [&] {
    const QStringList folders = QDir(tmp).entryList({"quillon-*"}, QDir::Dirs);
    return folders.size() == 1 && QFile::exists(tmp + "/" + folders.first() + "/ktrcapture-ui.html");
  };
  EXPECT_TRUE(TestEnv::waitFor(ownPage, 20000)) << QDir(tmp).entryList().join(' ').toStdString();
  // The planted page is neither read over nor replaced.
  EXPECT_EQ(TestEnv::readFile(planted + "/ktrcapture-ui.html"), "planted");
  EXPECT_EQ(copy.stop(SIGTERM), 0);
  EXPECT_TRUE(QDir(tmp).entryList({"quillon-*"}, QDir::Dirs).isEmpty()) << "the private folder is removed at quit";
}

// The launch's own test options run beside the owner's copy: they never
// touch the single-instance check, whichever table they come from.
TEST(Process, LaunchOptionsRunBesideTheOwnersCopy) {
  Home home;
  Copy first(home);
  ASSERT_TRUE(first.waitLaunched(home));
  // A test option runs and exits 0 beside the live copy, printing its result on stdout.
  Copy door(home, {"--selftest-push-coalesce"});
  EXPECT_EQ(door.ended(120000), 0) << door.stderrLines().join('\n').toStdString();
  EXPECT_FALSE(door.stderrLines().join('\n').contains("another copy is running"));
  EXPECT_TRUE(QString::fromUtf8(door.p.readAllStandardOutput()).startsWith("push-coalesce: "));
  // An option taking a value, from the other table, passes the check the same way.
  Copy zones(home, {"--segment-zone-plan", home.root});
  EXPECT_EQ(zones.ended(60000), 0) << zones.stderrLines().join('\n').toStdString();
  EXPECT_EQ(first.stop(SIGTERM), 0);
}

// The launch's clean-ups take only what is the application's own: a link
// planted as the record's .deleting folder goes as a link, never the folder
// it names; of an interrupted write's temporary files only old ones go.
TEST(Process, TheLaunchCleansUpOnlyWhatIsItsOwn) {
  Home home;
  const QString victim = home.root + "/victim";
  TestEnv::writeFile(victim + "/thesis.txt", "mine");
  const QString transcripts = home.recordings() + "/Transcripts";
  ASSERT_TRUE(QDir().mkpath(transcripts));
  ASSERT_TRUE(QFile::link(victim, home.recordings() + "/.deleting"));
  // Two of these temporary names are old (120 s and 3600 s) and one is fresh. ".notes" is old but
  // does not look like an interrupted write.
  for (const char* name : {"..zone-pending.json.Ab3dE9", ".2026-11-18.jsonl.x1Y2z3", ".2026-11-18.md.Fresh1", ".notes"})
    TestEnv::writeFile(transcripts + "/" + name, "x");
  setMtime(transcripts + "/..zone-pending.json.Ab3dE9", now() - 120);
  setMtime(transcripts + "/.2026-11-18.jsonl.x1Y2z3", now() - 3600);
  setMtime(transcripts + "/.notes", now() - 3600);
  Copy copy(home);
  ASSERT_TRUE(copy.waitLaunched(home));
  EXPECT_TRUE(TestEnv::waitFor([&] { return !QFile::exists(transcripts + "/..zone-pending.json.Ab3dE9"); }, 20000));
  // The .deleting link is removed as a link: the victim file is still intact below.
  EXPECT_TRUE(TestEnv::waitFor([&] { return !QFileInfo(home.recordings() + "/.deleting").isSymLink(); }, 20000));
  EXPECT_EQ(copy.stop(SIGTERM), 0);
  EXPECT_EQ(TestEnv::readFile(victim + "/thesis.txt"), "mine");
  EXPECT_FALSE(QFile::exists(transcripts + "/.2026-11-18.jsonl.x1Y2z3"));
  EXPECT_TRUE(QFile::exists(transcripts + "/.2026-11-18.md.Fresh1")) << "a write of a minute ago may still be going on";
  EXPECT_TRUE(QFile::exists(transcripts + "/.notes"));
  // The count of 2 matches the two old temporary files; the fresh one and .notes stay, so the age
  // cutoff lies below 120 s.
  EXPECT_TRUE(copy.logged("Quillon: removed 2 temporary file(s) left by an interrupted write"));
}
