// The console's measurement options through the real executable, offscreen,
// with a private home.
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <set>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
const QString kBinary = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");

struct Door {
  int code = -1;
  QString out, err;
};

// onScreen: on a private X server of the wrapper, where windows would show.
Door door(const QStringList& args, bool onScreen = false) {
  QProcessEnvironment e = TestEnv::homeEnvironment(TestEnv::freshDir(s("doors")) + s("/home"));
  e.insert(s("QT_QPA_PLATFORM"), onScreen ? s("xcb") : s("offscreen"));
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) e.remove(s(v));
  QProcess p;
  p.setProcessEnvironment(e);
  if (onScreen) p.start(s(QUILLON_SOURCE_DIR "/tests/support/with-xvfb.sh"), QStringList{kBinary} + args);
  else p.start(kBinary, args);
  EXPECT_TRUE(p.waitForFinished(120000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
}  // namespace

TEST(ConsoleDoors, AccountReadsGoThroughTheirCacheAndTheDisplayLineHasItsForm) {
  const Door d = door({s("--selftest-account-reads")});
  EXPECT_EQ(d.code, 0) << d.out.toStdString() << d.err.toStdString();
  EXPECT_TRUE(d.out.contains(s("  ok    control: 10 explicit pushes read the account once (read 1)")));
  EXPECT_FALSE(d.out.contains(s("  FAIL  ")));
  EXPECT_TRUE(d.out.endsWith(s("account reads: PASSED\n"))) << d.out.toStdString();
}

TEST(ConsoleDoors, BurstsOfLiveTextCauseFewPushes) {
  const Door d = door({s("--selftest-push-coalesce")});
  EXPECT_EQ(d.code, 0) << d.out.toStdString() << d.err.toStdString();
  EXPECT_TRUE(d.out.startsWith(s("push-coalesce: decoy 3/3 fresh; burst 1 (200 phrases, cold cache) 1 push, 1 read; "
                                 "burst 2 (12 phrases over 1.2s) ")))
      << d.out.toStdString();
}

TEST(ConsoleDoors, APageShotPicturesTheConsoleOffscreen) {
  const QString png = TestEnv::freshDir(s("shot")) + s("/p.png");
  const Door d = door({s("--page-shot"), png});
  EXPECT_EQ(d.code, 0) << d.err.toStdString();
  const QRegularExpressionMatch m =
      QRegularExpression(s("^console-shot: (.*) \\((\\d+)x(\\d+)\\)\n$")).match(d.out);
  ASSERT_TRUE(m.hasMatch()) << d.out.toStdString();
  EXPECT_EQ(m.captured(1), png);
  const QImage picture(png);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.width(), m.captured(2).toInt());
  // Not blank: the page drew more than one colour.
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 7)
    for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}

TEST(ConsoleDoors, APictureRunOnAScreenIsRefused) {
  const QString png = TestEnv::freshDir(s("shot")) + s("/p.png");
  const Door d = door({s("--page-shot"), png}, true);
  EXPECT_EQ(d.code, 9);
  EXPECT_TRUE(d.err.contains(s("capture refused: this run would draw on a screen (platform \"xcb\")"))) << d.err.toStdString();
  EXPECT_TRUE(d.out.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(png));
}

// A real recording of system audio (the private server's output monitor)
// with the window hidden: the file's length and the console's clock. The
// shared temporary folder holds links planted under the names an earlier
// build used (the result file, the work folder by process id): neither is
// followed, and the result goes to the private runtime folder.
TEST(ConsoleDoors, RecordingGoesOnWithTheWindowHidden) {
  const QString dir = TestEnv::freshDir(s("hidden"));
  const QString shared = dir + s("/tmp"), runtime = dir + s("/run"), victim = dir + s("/victim");
  QDir().mkpath(shared);
  QDir().mkpath(runtime);
  ::chmod(QFile::encodeName(shared).constData(), 01777);
  ::chmod(QFile::encodeName(runtime).constData(), 0700);
  TestEnv::writeFile(victim + s("/thesis.txt"), "mine");
  ASSERT_TRUE(QFile::link(victim + s("/thesis.txt"), shared + s("/quillon-record-hidden.txt")));
  QProcessEnvironment e = TestEnv::homeEnvironment(dir + s("/home"));
  e.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
  e.insert(s("TMPDIR"), shared);
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) e.remove(s(v));
  QProcess p;
  p.setProcessEnvironment(e);
  // The shell plants the work folder's old name for its own process id,
  // which exec hands on; the runtime folder is the test's, the sound server
  // the wrapper's.
  const QString run = s("export PULSE_SERVER=\"unix:$XDG_RUNTIME_DIR/pulse/native\" XDG_RUNTIME_DIR=\"$4\"; "
                        "ln -s \"$3\" \"$TMPDIR/quillon-record-hidden-$$\" && exec \"$1\" --selftest-record-hidden \"$2\"");
  p.start(s(QUILLON_SOURCE_DIR "/tests/support/with-pulse.sh"),
          {s("/bin/sh"), s("-c"), run, s("sh"), kBinary, s("5"), victim, runtime});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains(s("window hidden: onScreen=false"))) << out.toStdString();
  EXPECT_TRUE(out.contains(s("  ok    the recording was saved as a file"))) << out.toStdString();
  const QByteArray result = TestEnv::readFile(runtime + s("/quillon/quillon-record-hidden.txt"));
  EXPECT_TRUE(result.endsWith("\nexit=0\n")) << result.constData();
  EXPECT_EQ(QDir(victim).entryList(QDir::Files), QStringList{s("thesis.txt")}) << "nothing recorded into or removed from the planted folder";
  EXPECT_EQ(TestEnv::readFile(victim + s("/thesis.txt")), QByteArray("mine"));
  QStringList left = QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
  EXPECT_EQ(left.size(), 2) << left.join(s(", ")).toStdString();  // only the two planted links: the recording is removed
}
