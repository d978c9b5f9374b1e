// The zone doors and the always-on self-test, run through the real
// executable with a private home and temporary folder.
#include "segments/ZoneDisk.h"
#include "capture/CaptureWatch.h"
#include "selftest/LightRecorderSelfTest.h"
#include "selftest/ZoneSelfTest.h"
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {
// Path of the built executable, taken from the QUILLON_BINARY_DIR macro.
const QString kBinary = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");

struct Outcome {
  // Stays -1 until a run fills it.
  int code = -1;
  QStringList out;
};

// Per-test folders: a private home, a temp folder passed as TMPDIR, and the settings file path
// inside the home.
struct Box {
  QString root = TestEnv::freshDir(s("doors"));
  QString home = root + s("/home");
  QString temp = root + s("/tmp");
  QString settings = home + s("/.config/quillon/io.quillon.Quillon.json");
  // Creates temp so TMPDIR points at an existing folder.
  Box() { QDir().mkpath(temp); }

  // A stored ledger, and the settings as an earlier launch leaves them (the
  // shell seeds its own keys when it is put together, before any option).
  QByteArray settle() const {
    // Writes a one-entry ledger. A plan run on a folder that does not exist then lets the shell
    // seed its own keys, and the returned bytes are the baseline later runs must leave unchanged.
    TestEnv::writeFile(settings, R"({"segmentZoneLedger":[[0,"Europe/Istanbul"]]})");
    quillon({s("--segment-zone-plan"), root + s("/none")}, "UTC");
    return TestEnv::readFile(settings);
  }

  Outcome quillon(const QStringList& args, const char* tz) const {
    // The child gets a private home, its own TMPDIR and TZ, and the offscreen Qt platform. Display
    // and session-bus variables are removed so it cannot reach the desktop session.
    QProcessEnvironment e = TestEnv::homeEnvironment(home);
    e.insert(s("TMPDIR"), temp);
    e.insert(s("TZ"), s(tz));
    e.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) e.remove(s(v));
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(kBinary, args);
    // Each run gets up to two minutes, and stdout is split into non-empty lines.
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
  }
};

QStringList zoneCheckNames(const char* tz) {
  // Runs the zone self-test in process under the given zone, fails on any failing check and
  // returns the check names in order.
  TestEnv::ScopedZone zone(tz);
  QStringList names;
  SegmentZones::selftest([&](bool ok, const QString& name) {
    EXPECT_TRUE(ok) << name.toStdString();
    names << name;
  });
  return names;
}
}  // namespace

TEST(ZoneDoors, ThePlanPrintsTheLedgerAndTheMovesAndRenamesNothing) {
  Box box;
  const QString folder = box.root + s("/rec");
  TestEnv::writeFile(folder + s("/2026-11-08_21-15-00+0300.aac"), "abroad");
  const Outcome run = box.quillon({s("--segment-zone-plan"), folder}, "America/New_York");
  EXPECT_EQ(run.code, 0);
  // 21:15 at +0300 is 18:15 UTC, which is 13:15 at -0500, so the plan names that target; the
  // ledger line shows entry 0 as the run's zone.
  EXPECT_EQ(run.out, (QStringList{s("ledger 0 America/New_York"),
                                  s("rec\t2026-11-08_21-15-00+0300.aac\t2026-11-08_13-15-00-0500.aac"),
                                  s("moves 1 skipped 0")}));
  // Only planned: the folder still holds the one original file, and the settings gain no ledger.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{s("2026-11-08_21-15-00+0300.aac")});
  EXPECT_FALSE(TestEnv::readFile(box.settings).contains("segmentZoneLedger"));
}

TEST(ZoneDoors, TheRealPassRunsOnlyOnAScratchCopy) {
  Box box;
  const QString outside = box.home + s("/x");
  TestEnv::writeFile(outside + s("/2026-11-08_21-15-00+0300.aac"), "abroad");
  QFile::link(outside, box.temp + s("/link"));
  QDir().mkpath(box.temp + s("-lookalike/copy"));
  struct Case {
    QString folder;
    QString refusal;
  } cases[] = {
      {outside, s("refused: ") + outside + s(" is not a scratch copy")},
      {box.temp + s("/link"), s("refused: ") + outside + s(" is not a scratch copy")},  // links are resolved
      {box.temp + s("-lookalike/copy"), s("refused: ") + box.temp + s("-lookalike/copy is not a scratch copy")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    const Outcome run = box.quillon({s("--segment-zone-apply-copy"), c.folder}, "America/New_York");
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, QStringList{c.refusal});
  }
  // The refused runs left the outside file in place.
  EXPECT_TRUE(QFileInfo::exists(outside + s("/2026-11-08_21-15-00+0300.aac")));

  // A real copy inside temp is renamed, with its content kept.
  const QString copy = box.temp + s("/copy");
  TestEnv::writeFile(copy + s("/2026-11-08_21-15-00+0300.aac"), "abroad");
  const Outcome run = box.quillon({s("--segment-zone-apply-copy"), copy}, "America/New_York");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, (QStringList{s("copy\t2026-11-08_21-15-00+0300.aac\t2026-11-08_13-15-00-0500.aac"),
                                  s("moves 1 skipped 0")}));
  EXPECT_EQ(TestEnv::readFile(copy + s("/2026-11-08_13-15-00-0500.aac")), "abroad");
}

TEST(ZoneDoors, TheAlwaysOnSelfTestReportsEveryZoneCheckAndLeavesNothingBehind) {
  struct Case {
    const char* tz;
    qsizetype zoneChecks;
  } cases[] = {{"America/New_York", 64}, {"Asia/Tokyo", 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    Box box;
    const QByteArray stored = box.settle();
    const auto before = SegmentZones::fileID(box.settings);
    const QStringList names = zoneCheckNames(c.tz);
    ASSERT_EQ(names.size(), c.zoneChecks);

    const Outcome run = box.quillon({s("--always-on-selftest")}, c.tz);
    EXPECT_EQ(run.code, 0);
    // Each in-process name must appear as an ok line in the child's output, with no FAIL lines;
    // the last two lines are the verdict and the model note.
    for (const QString& name : names) EXPECT_TRUE(run.out.contains(s("  ok    ") + name)) << name.toStdString();
    EXPECT_TRUE(run.out.filter(s("  FAIL  ")).isEmpty());
    ASSERT_GE(run.out.size(), 2);
    EXPECT_EQ(run.out.at(run.out.size() - 2), s("PASS always-on selftest"));
    EXPECT_EQ(run.out.last(), s("  model: local language model not available (Remember uses the keyword pass)"));
    // The run leaves no vz-zones-* entries in temp. The settings bytes and file ID match those
    // from settle, so the file is neither rewritten nor replaced.
    EXPECT_TRUE(QDir(box.temp).entryList({s("vz-zones-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_EQ(TestEnv::readFile(box.settings), stored);
    EXPECT_EQ(SegmentZones::fileID(box.settings), before);
  }
}

// The capture watch's and the light recorder's named cases, in their place
// before the zone checks, each passed.
TEST(ZoneDoors, TheAlwaysOnSelfTestRunsTheCaptureWatchAndLightRecorderCases) {
  QStringList names;
  auto collect = [&](bool, const QString& name) { names << name; };
  CaptureWatch::selftest(collect);
  const auto watchCases = names.size();
  LightRecorderSelfTest::run(collect);
  // 11 capture watch names, then 26 light recorder names, are collected in process whether or not
  // each passed.
  ASSERT_EQ(watchCases, 11);
  ASSERT_EQ(names.size() - watchCases, 26);

  Box box;
  const Outcome run = box.quillon({s("--always-on-selftest")}, "UTC");
  EXPECT_EQ(run.code, 0);
  // The child's first output lines must be these names marked ok, in the same order, ahead of the
  // zone checks.
  for (int i = 0; i < names.size(); ++i)
    EXPECT_EQ(run.out.value(i), s("  ok    ") + names.at(i)) << "in order, first";
}
