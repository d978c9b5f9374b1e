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
// with the window hidden: the file's length and the console's clock.
TEST(ConsoleDoors, RecordingGoesOnWithTheWindowHidden) {
  const QString dir = TestEnv::freshDir(s("hidden"));
  const QString result = dir + s("/result.txt");
  QProcessEnvironment e = TestEnv::homeEnvironment(dir + s("/home"));
  e.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
  e.insert(s("TMPDIR"), dir);
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) e.remove(s(v));
  QProcess p;
  p.setProcessEnvironment(e);
  p.start(s(QUILLON_SOURCE_DIR "/tests/support/with-pulse.sh"), {kBinary, s("--selftest-record-hidden"), s("5"), result});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains(s("window hidden: onScreen=false"))) << out.toStdString();
  EXPECT_TRUE(out.contains(s("  ok    the recording was saved as a file"))) << out.toStdString();
  EXPECT_TRUE(TestEnv::readFile(result).endsWith("\nexit=0\n")) << TestEnv::readFile(result).constData();
  EXPECT_TRUE(QDir(dir).entryList({s("quillon-record-hidden-*")}, QDir::Dirs).isEmpty());  // the recording is removed
}
