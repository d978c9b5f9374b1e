/*
 * Checks plan, which turns files with their births into moves and skipped names for one kind of
 * file, and apply, which carries the moves out on disk. The table covers two caches swapping
 * names, one moment named in two zones, and a held file inside a chain; the second test runs a
 * swap through apply in a real folder and checks the contents that end up under each name.
 */
#include "segments/RenamePlan.h"
#include "segments/ZoneDisk.h"
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace SegmentZones;

namespace {
const QTimeZone planZone(QByteArrayLiteral("America/New_York"));
const double t0 = *moment(QStringLiteral("2026-11-08_13-15-00"), planZone);  // 21:15 in Istanbul
}  // namespace

TEST(RenamePlan, ConflictsTable) {
  struct Case {
    const char* what;
    std::vector<File> files;
    Kind kind;
    QHash<QString, QString> linked;
    QSet<QString> hold;
    // linked maps an old stem to a new stem, and hold lists names that must stay where they are.
    std::vector<Move> moves;
    QStringList skipped;
  } cases[] = {
      {"two caches swap names: both move",
       {{s("2026-11-08_10-00-00.json"), t0}, {s("2026-11-08_11-00-00.json"), t0}},
       Kind::cache,
       {{s("2026-11-08_10-00-00"), s("2026-11-08_11-00-00")}, {s("2026-11-08_11-00-00"), s("2026-11-08_10-00-00")}},
       {},
       {{s("2026-11-08_10-00-00.json"), s("2026-11-08_11-00-00.json")},
        {s("2026-11-08_11-00-00.json"), s("2026-11-08_10-00-00.json")}},
       {}},
      {"one moment named in two zones: both give up the one name",
       {{s("2026-11-08_21-15-00+0300.aac"), 0}, {s("2026-11-08_22-15-00+0400.aac"), 0}},
       Kind::rolling,
       {},
       {},
       {},
       {s("2026-11-08_21-15-00+0300.aac"), s("2026-11-08_22-15-00+0400.aac")}},
      {"a held file stays and still blocks the chain behind it",
       {{s("2026-11-08_21-15-00.aac"), t0 + 1}, {s("2026-11-08_13-15-00.aac"), t0 - 28800 + 1}},
       Kind::rolling,
       {},
       {s("2026-11-08_13-15-00.aac")},
       {},
       {s("2026-11-08_21-15-00.aac")}},
      {"the same chain without the hold moves whole",
       {{s("2026-11-08_21-15-00.aac"), t0 + 1}, {s("2026-11-08_13-15-00.aac"), t0 - 28800 + 1}},
       Kind::rolling,
       {},
       {},
       {{s("2026-11-08_21-15-00.aac"), s("2026-11-08_13-15-00.aac")},
        {s("2026-11-08_13-15-00.aac"), s("2026-11-08_05-15-00.aac")}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the second row 21:15 at +0300 and 22:15 at +0400 are both 18:15 UTC, so both want 13:15
    // in New York and neither gets it; in the third the file born at t0+1 would move onto the held
    // 13:15 file, so it is skipped too.
    const Plan p = plan(c.files, c.kind, {}, planZone, c.linked, c.hold);
    EXPECT_EQ(p.moves, c.moves);
    EXPECT_EQ(p.skipped, c.skipped);
  }
}

// Two files trading names must each end up with the other's contents, with no third file left.
TEST(RenamePlan, ASwapLandsOnDiskWithoutOverwriting) {
  const QString dir = TestEnv::freshDir();
  TestEnv::writeFile(dir + s("/2026-11-08_10-00-00.json"), "ten");
  TestEnv::writeFile(dir + s("/2026-11-08_11-00-00.json"), "eleven");
  const Plan p = plan(files(dir), Kind::cache, {}, planZone,
                      {{s("2026-11-08_10-00-00"), s("2026-11-08_11-00-00")},
                       {s("2026-11-08_11-00-00"), s("2026-11-08_10-00-00")}});
  QStringList logs;
  EXPECT_EQ(apply(p.moves, dir, [&](const QString& l) { logs << l; }).size(), 2u);
  EXPECT_EQ(TestEnv::readFile(dir + s("/2026-11-08_11-00-00.json")), "ten");
  EXPECT_EQ(TestEnv::readFile(dir + s("/2026-11-08_10-00-00.json")), "eleven");
  // QDir::Hidden makes dot-named temporaries count, so a leftover .tzmove- file would raise the
  // count above two.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
  EXPECT_TRUE(logs.isEmpty());
}
