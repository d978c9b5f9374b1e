#include "core/ChildProcess.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(ChildProcess, KillsAChildThatOutlivesItsLimit) {
  QElapsedTimer timer;
  timer.start();
  ChildRequest req;
  req.program = QStringLiteral("sleep");
  req.args = {QStringLiteral("30")};
  req.timeLimit = 0.3;
  const ChildResult r = ChildProcess::run(req);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.ok());
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST(ChildProcess, ArgumentsReachTheChildVerbatimWithoutAShell) {
  const QString dir = TestEnv::freshDir();
  const QString marker = dir + QStringLiteral("/pwned");
  ChildRequest req;
  req.program = QStringLiteral("printf");
  req.args = {QStringLiteral("%s|"), QStringLiteral("$(touch %1)").arg(marker), QStringLiteral("a b; c")};
  const ChildResult r = ChildProcess::run(req);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("$(touch %1)|a b; c|").arg(marker).toUtf8());
  EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(ChildProcess, UsesTheChildPathAndExtraEnvironment) {
  const QString dir = TestEnv::freshDir();
  TestEnv::writeFile(dir + QStringLiteral("/only-here"), "#!/bin/sh\nprintf '%s %s' \"$PATH\" \"$QUILLON_X\"\n");
  QFile::setPermissions(dir + QStringLiteral("/only-here"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

  ChildRequest req;
  req.program = QStringLiteral("only-here");
  req.path = dir + QStringLiteral(":/usr/bin:/bin");
  req.env = {{QStringLiteral("QUILLON_X"), QStringLiteral("set")}};
  const ChildResult r = ChildProcess::run(req);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.out, (dir + QStringLiteral(":/usr/bin:/bin set")).toUtf8());

  req.path = QStringLiteral("/usr/bin:/bin");  // not on the child PATH: not found, not run
  const ChildResult missing = ChildProcess::run(req);
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.error.isEmpty());
}

TEST(ChildProcess, ReportsExitCodeAndFeedsStandardInput) {
  ChildRequest req;
  req.program = QStringLiteral("sh");
  req.args = {QStringLiteral("-c"), QStringLiteral("cat; exit 3")};
  req.input = "fed";
  const ChildResult r = ChildProcess::run(req);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, QByteArray("fed"));
}
