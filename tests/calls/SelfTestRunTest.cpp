// The always-on self-test of the real executable: its call-end, roster and
// confidential-span checks.
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
}

// Runs the built executable with its self-test flag, in a private home and temp folder and with
// DISPLAY removed, then splits its standard output into lines; each check reports on a line that
// starts with two spaces and a status word.
TEST(AlwaysOnSelfTest, ReportsEveryCallEndAndRosterCheckAndTheUnmeasuredScreenshots) {
  const QString root = TestEnv::freshDir(s("selftest"));
  const QString temp = root + s("/tmp");
  QDir().mkpath(temp);
  QProcessEnvironment env = TestEnv::homeEnvironment(root + s("/home"));
  env.insert(s("TMPDIR"), temp);
  env.remove(s("DISPLAY"));
  QProcess quillon;
  quillon.setProcessEnvironment(env);
  quillon.start(s(QUILLON_BINARY_DIR "/bin/quillon"), {s("--always-on-selftest")});
  // Allows the whole self-test up to 240000 ms; a timeout stops this test before any output is
  // read.
  ASSERT_TRUE(quillon.waitForFinished(240000));
  const QStringList out = QString::fromUtf8(quillon.readAllStandardOutput()).split(QLatin1Char('\n'));
  // On failure the full output is printed, so the failing check's own line can be read.
  EXPECT_EQ(quillon.exitCode(), 0) << out.join(s("\n")).toStdString();
  EXPECT_TRUE(out.filter(QRegularExpression(s("^  FAIL"))).isEmpty()) << out.join(s("\n")).toStdString();

  // Passing lines under four name prefixes are counted together; exactly 15 are expected, so
  // adding or dropping any of those checks means changing this number.
  const QStringList roster = out.filter(QRegularExpression(s("^  ok    (roster|decoy: Zoom|decoy: a drawn|inert control)")));
  EXPECT_EQ(roster.size(), 15) << roster.join(s("\n")).toStdString();
  EXPECT_EQ(out.filter(s("  NOT MEASURED  roster (Nov 18 screenshots): the screenshots are not on this computer")).size(),
            1);
  const QStringList restart = out.filter(s("a recorder that keeps ending starts at most one file per 10 s"));
  ASSERT_EQ(restart.size(), 1);
  // Captures the count written after "three (" and before " in 5 minutes"; the line must also end
  // with "was 75)", and the captured count must be below 34.
  const QRegularExpressionMatch m =
      QRegularExpression(s("^  ok    .*three \\((\\d+) in 5 minutes, was 75\\)$")).match(restart.first());
  ASSERT_TRUE(m.hasMatch()) << restart.first().toStdString();
  EXPECT_LT(m.captured(1).toInt(), 34);
  // Each named check must pass exactly once; escape makes each name match literally after the
  // fixed prefix.
  for (const char* check : {"a new recording clears an ended-early notice", "an overrunning meeting is kept to the end",
                            "display backoff: 2, 5, 15 s, then every 30 s", "joining 25 minutes early still carries",
                            "a 3-day-old segment stays inside the backup window"})
    EXPECT_EQ(out.filter(QRegularExpression(s("^  ok    ") + QRegularExpression::escape(s(check)))).size(), 1) << check;
  // The roster's fixture folder is a private one, removed when done.
  EXPECT_TRUE(QDir(temp).entryList({s("roster-selftest-*")}, QDir::AllEntries).isEmpty());

  // The confidential spans' checks, in their order, in a private folder that
  // is gone afterwards.
  const QStringList confidential{
      s("control: no file, nothing is confidential"),
      s("confidential: a conversation inside the span is covered"),
      s("confidential: a conversation running into the span is covered"),
      s("decoy: a conversation after the span is not covered"),
      s("decoy: a conversation before the span is not covered"),
      s("confidential: a malformed row is skipped, the rest read"),
      s("confidential: a moment at either end of the span is covered")};
  // indexOf needs an exact whole-line match, so only a passing first check is found; the remaining
  // checks must follow it directly, in this order.
  const qsizetype at = out.indexOf(s("  ok    ") + confidential.first());
  ASSERT_GE(at, 0) << out.join(s("\n")).toStdString();
  // value() returns an empty string past the end of the list, so short output fails the comparison
  // instead of reading out of range.
  for (qsizetype i = 0; i < confidential.size(); ++i) EXPECT_EQ(out.value(at + i), s("  ok    ") + confidential[i]);
  EXPECT_TRUE(QDir(temp).entryList({s("quillon-confidential-*")}, QDir::AllEntries).isEmpty());
}
