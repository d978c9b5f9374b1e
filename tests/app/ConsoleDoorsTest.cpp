// The console's measurement options through the real executable, offscreen,
// with a private home.
#include "support/TestEnv.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {
const QString kBinary = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");
QString s(const char* text) { return QString::fromUtf8(text); }

struct Door {
  int code = -1;
  QString out, err;
};

Door door(const QStringList& args) {
  QProcessEnvironment e = TestEnv::homeEnvironment(TestEnv::freshDir(s("doors")) + s("/home"));
  e.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) e.remove(s(v));
  QProcess p;
  p.setProcessEnvironment(e);
  p.start(kBinary, args);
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
