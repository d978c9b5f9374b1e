/*
 * Tests the XDG autostart login item in three ways. It turns argument lists into a desktop entry's
 * Exec value and parses them back. It registers, reads the status of and unregisters an installed
 * copy under a fresh config folder. It refuses a copy that runs from the build folder. The
 * installed copy comes from running cmake --install into a prefix whose name has a space, so the
 * written Exec line must be quoted, and the test then starts the program that line names to show
 * it really runs. Logs routes AppLog into a FakeLogSink for the life of a test so "[login-gate]"
 * lines can be counted.
 */
#include "platform/log/FakeLogSink.h"
#include "platform/loginitem/XdgAutostartLoginItem.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
// QUILLON_BINARY_DIR is a string macro pasted in front of "/bin/quillon", giving the binary as it
// sits in the build tree.
const QString kBuildCopy = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");

// While a Logs is alive, AppLog writes into its sink. The destructor clears the sink so later code
// never writes into a destroyed one.
struct Logs {
  FakeLogSink sink;
  Logs() { AppLog::setSink(&sink); }
  ~Logs() { AppLog::setSink(nullptr); }
  // Counts only lines equal to the given text in full, not lines that merely contain it.
  int count(const QString& line) const { return static_cast<int>(sink.lines().count(line)); }
};

// `cmake --install` of this build into a fresh prefix whose name has a space.
QString installedCopy() {
  // The space in "my prefix" forces the Exec line to quote the path.
  const QString prefix = TestEnv::freshDir(QStringLiteral("install")) + QStringLiteral("/my prefix");
  QProcess cmake;
  cmake.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(QUILLON_BINARY_DIR),
                                        QStringLiteral("--prefix"), prefix});
  // Waits up to 120 s. On a timeout or a nonzero exit it records a failure that does not stop the
  // test and returns an empty path, so the caller's isExecutable assertion then stops the test.
  if (!cmake.waitForFinished(120000) || cmake.exitCode() != 0) {
    ADD_FAILURE() << "cmake --install failed: " << cmake.readAllStandardError().toStdString();
    return {};
  }
  return prefix + QStringLiteral("/bin/quillon");
}
}  // namespace

TEST(XdgAutostartLoginItem, ExecValuesReadBackAsTheSameArguments) {
  struct Case {
    QStringList args;
    QString exec;
  };
  // Each case is checked in both directions. Exec text must match exactly, and parsing it must
  // give the same argv. For example, an argument with a space gets double quotes, and '%' is
  // written as "%%".
  const std::vector<Case> cases = {
      {{"/usr/bin/quillon"}, "/usr/bin/quillon"},
      {{"/opt/my prefix/bin/quillon"}, "\"/opt/my prefix/bin/quillon\""},
      {{"/opt/100%/bin/quillon"}, "/opt/100%%/bin/quillon"},
      // A backslash takes one at the quoting level and doubles at the string level.
      {{"/opt/a\\b/quillon"}, "\"/opt/a\\\\\\\\b/quillon\""},
      {{"/opt/$HOME \"x\"/`q`"}, "\"/opt/\\\\$HOME \\\\\"x\\\\\"/\\\\`q\\\\`\""},
      {{"/opt/new\nline/quillon", "--flag"}, "\"/opt/new\\nline/quillon\" --flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join('|').toStdString());
    EXPECT_EQ(XdgAutostartLoginItem::execLine(c.args), c.exec);
    EXPECT_EQ(XdgAutostartLoginItem::execArguments(c.exec), c.args);
  }
  // An unclosed quote gives no arguments at all rather than a partial list.
  EXPECT_EQ(XdgAutostartLoginItem::execArguments(QStringLiteral("\"/opt/unclosed")), std::nullopt);
}

TEST(XdgAutostartLoginItem, AnInstalledCopyStartsAtLoginUntilTurnedOff) {
  Logs logs;
  const QString exe = installedCopy();
  ASSERT_TRUE(QFileInfo(exe).isExecutable());
  const QString config = TestEnv::freshDir(QStringLiteral("config"));
  XdgAutostartLoginItem item(exe, config);
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

  EXPECT_EQ(item.registerItem().outcome, LoginItem::Outcome::accepted);
  // The entry always goes under the given config folder's autostart folder with a fixed file name.
  EXPECT_EQ(item.entryPath(), config + QStringLiteral("/autostart/io.quillon.Quillon.desktop"));
  EXPECT_EQ(item.status(), LoginItem::Status::enabled);

  // What the desktop would start at login: the installed copy itself.
  QString exec;
  // Keeps the value after "Exec=". If several such lines existed, the last one would win.
  for (const QString& line : QString::fromUtf8(TestEnv::readFile(item.entryPath())).split('\n'))
    if (line.startsWith(QLatin1String("Exec="))) exec = line.mid(5);
  const std::optional<QStringList> argv = XdgAutostartLoginItem::execArguments(exec);
  // Exactly one argument is expected: the executable path alone, with no flags.
  ASSERT_TRUE(argv && argv->size() == 1) << exec.toStdString();
  EXPECT_EQ(argv->first(), exe);
  QProcess run;
  // Starting the path read back from the entry, with --audio-scene-decide, shows the quoted Exec
  // value names a working program. Its output must contain "call": true.
  run.start(argv->first(), {QStringLiteral("--audio-scene-decide"), QStringLiteral("com.example.call:in")});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_TRUE(run.readAllStandardOutput().contains("\"call\": true"));

  // Turned off in the desktop's own settings, the entry reads off.
  TestEnv::writeFile(item.entryPath(), TestEnv::readFile(item.entryPath()) + "Hidden=true\n");
  // The file still exists, but Hidden=true makes the status read as not registered.
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

  EXPECT_EQ(item.unregisterItem().outcome, LoginItem::Outcome::accepted);
  EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
  // An entry another copy wrote does not start this one.
  ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/autostart")));
  // This entry has the same file name but an Exec naming another program. It reads as notFound
  // rather than enabled.
  TestEnv::writeFile(item.entryPath(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
  EXPECT_EQ(item.status(), LoginItem::Status::notFound);
  // An installed copy takes no skip path, so no "[login-gate]" line appears.
  EXPECT_TRUE(logs.sink.lines().filter(QStringLiteral("[login-gate]")).isEmpty());
}

// A build-folder copy is refused on each of three attempts and its status is unknown (nullopt). No
// autostart folder is created, and each skip reason is logged once in total, not once per call.
TEST(XdgAutostartLoginItem, TheBuildFolderCopyWritesNothingReadsOffAndSaysSoOnce) {
  Logs logs;
  const QString config = TestEnv::freshDir(QStringLiteral("config"));
  XdgAutostartLoginItem item(kBuildCopy, config);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(item.registerItem().outcome, LoginItem::Outcome::refused);
    EXPECT_EQ(item.status(), std::nullopt);
  }
  EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("/autostart")));
  EXPECT_EQ(logs.count(QStringLiteral("[login-gate] skipped register mainApp: not an installed copy (") + kBuildCopy +
                       QLatin1Char(')')),
            1);
  EXPECT_EQ(logs.count(QStringLiteral("[login-gate] skipped status mainApp: not an installed copy (") + kBuildCopy +
                       QLatin1Char(')')),
            1);
}

// Only a's executable passes. It sits in a "bin" folder with share/quillon beside that folder. b
// lacks the share folder, c's executable is in "build" rather than "bin", a missing file fails,
// and the build copy fails.
TEST(XdgAutostartLoginItem, InstalledCopyRule) {
  const QString root = TestEnv::freshDir(QStringLiteral("layout"));
  // Creates the parent folders, writes a shell stub and gives the owner read, write and execute
  // permission, so each case differs only in its layout.
  auto executable = [](const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    TestEnv::writeFile(path, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  };
  executable(root + QStringLiteral("/a/bin/quillon"));
  QDir().mkpath(root + QStringLiteral("/a/share/quillon"));
  executable(root + QStringLiteral("/b/bin/quillon"));  // no resource folder beside it
  executable(root + QStringLiteral("/c/build/quillon"));
  QDir().mkpath(root + QStringLiteral("/c/share/quillon"));
  EXPECT_TRUE(isInstalledCopy(root + QStringLiteral("/a/bin/quillon")));
  EXPECT_FALSE(isInstalledCopy(root + QStringLiteral("/b/bin/quillon")));
  EXPECT_FALSE(isInstalledCopy(root + QStringLiteral("/c/build/quillon")));
  EXPECT_FALSE(isInstalledCopy(root + QStringLiteral("/a/bin/missing")));
  EXPECT_FALSE(isInstalledCopy(kBuildCopy));
}
