/*
 * Runs real programs through ChildProcess::run and checks what each ChildRequest field does to the
 * child: a time limit with an optional grace after a termination request, arguments passed without
 * a shell, the child's PATH and extra environment, standard input, and niceness. Each test fills a
 * fresh ChildRequest and reads the started, timedOut, exitCode, out and error fields of the
 * ChildResult.
 */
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
  // A 0.3 s limit against a 30 s sleep: the limit must fire, and the whole run must return well
  // under 5 s.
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
  // printf reuses its format for each argument, so each argument comes back followed by a bar. A
  // shell would have run the touch and split "a b; c" into words.
  req.args = {QStringLiteral("%s|"), QStringLiteral("$(touch %1)").arg(marker), QStringLiteral("a b; c")};
  const ChildResult r = ChildProcess::run(req);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("$(touch %1)|a b; c|").arg(marker).toUtf8());
  EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(ChildProcess, UsesTheChildPathAndExtraEnvironment) {
  const QString dir = TestEnv::freshDir();
  // The script prints the PATH and QUILLON_X it sees, so its output shows exactly the environment
  // the child got.
  TestEnv::writeFile(dir + QStringLiteral("/only-here"), "#!/bin/sh\nprintf '%s %s' \"$PATH\" \"$QUILLON_X\"\n");
  QFile::setPermissions(dir + QStringLiteral("/only-here"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

  ChildRequest req;
  req.program = QStringLiteral("only-here");
  // The program is named without a folder, so it can be found only through this PATH.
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
  // cat copies the fed input to out before the shell exits with 3, so a nonzero exit still leaves
  // the output.
  req.input = "fed";
  const ChildResult r = ChildProcess::run(req);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, QByteArray("fed"));
}

TEST(ChildProcess, TheChildRunsAtTheNicenessAsked) {
  const auto niceOf = [](const ChildResult& r) {
    // Field 19 of /proc/<pid>/stat; the command name before it ends with ")".
    const QByteArray stat = r.out.mid(r.out.lastIndexOf(')') + 2);
    // After ") " comes field 3, the state, at index 0. Field 19, the niceness, is therefore at
    // index 16.
    return stat.split(' ').value(16).toInt();
  };
  ChildRequest req;
  req.program = QStringLiteral("cat");
  req.args = {QStringLiteral("/proc/self/stat")};
  req.niceness = 19;
  const ChildResult r = ChildProcess::run(req);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(niceOf(r), 19);
}

TEST(ChildProcess, ALimitBeyondWhatAWaitTakesIsNoLimit) {
  ChildRequest req;
  req.program = QStringLiteral("sleep");
  req.args = {QStringLiteral("0.2")};
  req.timeLimit = 3e7;  // most of a year, past the millisecond wait's range
  const ChildResult r = ChildProcess::run(req);
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.timedOut);
}

TEST(ChildProcess, AtItsLimitAChildAskedToEndFirstGetsItsGraceThenIsKilled) {
  ChildRequest req;
  req.program = QStringLiteral("sh");
  req.timeLimit = 0.3;
  req.graceAfterTerm = 5;
  // The trap answers TERM by printing bye and exiting 0. That output shows the child was asked to
  // end, within the 5 s grace, before any kill.
  req.args = {QStringLiteral("-c"), QStringLiteral("trap 'echo bye; exit 0' TERM; while :; do sleep 0.05; done")};
  ChildResult r = ChildProcess::run(req);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.out, QByteArray("bye\n")) << "asked to end, it ended its own way";

  req.graceAfterTerm = 0.3;
  req.args = {QStringLiteral("-c"), QStringLiteral("trap '' TERM; while :; do sleep 0.05; done")};
  QElapsedTimer timer;
  timer.start();
  r = ChildProcess::run(req);
  EXPECT_TRUE(r.timedOut);
  // A 0.3 s limit plus a 0.3 s grace is far under 4 s. trap '' TERM makes the shell ignore the
  // request, so only the kill can end it.
  EXPECT_LT(timer.elapsed(), 4000) << "one that ignores the request is killed after the grace";
}
