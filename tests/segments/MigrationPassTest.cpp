/*
 * Exercises the migration pass on small recordings folders built through ZoneFixture: flags
 * carried to renamed recordings, leftover temporary names that recover leaves alone, chains whose
 * new name another writer takes during apply, names without a known birth, and a clip held back
 * until its new name is free. Each case builds a fresh fixture, runs migrate through pass (or
 * calls recover or apply directly), then compares the logged lines, the file tree and the ledger
 * the pass leaves behind.
 */
#include "core/Json.h"
#include "segments/MigrationPass.h"
#include "segments/ZoneFixture.h"
#include "support/Utf8.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace SegmentZones;

namespace {
// Starts in New York at time 0 and switches to Istanbul one day before t0, so a file born near t0
// is read as written in Istanbul; zoneAt takes the last entry started at or before a moment.
const Ledger homeWithTrip(double t0) {
  return {{0, s("America/New_York")}, {t0 - 86400, s("Europe/Istanbul")}};
}
}  // namespace

TEST(MigrationPass, FlagsFollowWithOneMessageAndStayUntouchedWhenNoKeyIsRenamed) {
  // flags is the flags file's text, logs the exact lines the pass must log, and rewritten whether
  // the flags file must come back changed.
  struct Case {
    const char* flags;
    QStringList logs;
    bool rewritten;
  } cases[] = {
      {R"({"2026-11-08_21-15-00.aac":{"kept":true},"2026-11-08_13-15-00.aac":{"pinned":true},"other":[1]})",
       {s("carried hidden, pinned and kept flags to 1 renamed recording(s)")}, true},
      {R"({"2026-11-07_09-00-00.aac": {"hidden": true}})", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ZoneFixture z;
    // Born one second after t0 (18:15 UTC), the name's 21:15 is three hours east of UTC, so the
    // pass moves it to the New York reading 13:15 even though the ledger below starts empty.
    z.put(s("2026-11-08_21-15-00.aac"), "istanbul", z.t0 + 1);
    z.put(flagsFile, c.flags);
    Ledger ledger;
    z.pass(ledger, z.t0 + 3600);
    EXPECT_TRUE(z.has(s("2026-11-08_13-15-00.aac")));
    EXPECT_EQ(z.logs, c.logs);
    // No key names a renamed file here, so the text must match byte for byte, spacing included,
    // and nothing is logged.
    if (!c.rewritten) {
      EXPECT_EQ(z.read(flagsFile), QByteArray(c.flags));
      continue;
    }
    // The kept flag of the old name 21-15 merges with the pinned flag already under 13-15, and the
    // unrelated "other" key survives; comparing decoded objects ignores key order and spacing.
    const auto flags = Json::decodeObject(z.read(flagsFile));
    ASSERT_TRUE(flags);
    EXPECT_EQ(*flags, Json::decodeObject(R"({"2026-11-08_13-15-00.aac":{"kept":true,"pinned":true},"other":[1]})"));
    // No file with the flags file's name plus this suffix may remain once the pass is done.
    EXPECT_FALSE(z.has(flagsFile + s(".tzmove.tmp")));
  }
}

TEST(MigrationPass, ALeftoverWaitsWhileItsNewNameIsHeld) {
  ZoneFixture z;
  z.put(s(".tzmove-2026-11-07_10-00-00.aac"), "half");
  z.put(s("2026-11-07_10-00-00.aac"), "whole");
  // The temporary name's target is held by another file, so recover leaves both files as they are
  // and logs one waits line.
  recover(z.root, z.log);
  EXPECT_EQ(z.logs, QStringList{s(".tzmove-2026-11-07_10-00-00.aac waits: 2026-11-07_10-00-00.aac already exists")});
  EXPECT_EQ(z.read(s(".tzmove-2026-11-07_10-00-00.aac")), "half");
  EXPECT_EQ(z.read(s("2026-11-07_10-00-00.aac")), "whole");
}

// Another writer takes a chain's new name between the two steps of its rename.
TEST(MigrationPass, ANewNameTakenMeanwhileNeverLosesAFile) {
  // oldNameTakenToo also fills a.aac, so the file under its temporary name has no name to go back
  // to either.
  struct Case {
    bool oldNameTakenToo;
    QString log;
    QMap<QString, QByteArray> after;
  } cases[] = {
      {false, s("put a.aac back: b.aac was taken"), {{s("a.aac"), "A"}, {s("b.aac"), "theirs"}, {s("c.aac"), "B"}}},
      {true, s(".tzmove-b.aac waits: neither b.aac nor a.aac is free"),
       {{s(".tzmove-b.aac"), "A"}, {s("a.aac"), "theirs too"}, {s("b.aac"), "theirs"}, {s("c.aac"), "B"}}},
  };
  for (const Case& c : cases) {
    ZoneFixture z;
    z.put(s("a.aac"), "A");
    z.put(s("b.aac"), "B");
    Disk disk = Disk::real();
    // Plants the other writer's b.aac (and a.aac too) the first time a rename starts from a
    // temporary name while b.aac is free; once b.aac exists the check keeps it from planting
    // again.
    disk.rename = [&](const QString& from, const QString& to, QString* why) {
      if (from.contains(tmpPrefix) && !z.has(s("b.aac"))) {
        z.put(s("b.aac"), "theirs");
        if (c.oldNameTakenToo) z.put(s("a.aac"), "theirs too");
      }
      return Disk::real().rename(from, to, why);
    };
    // Of the chain a to b, b to c, only b to c lands; apply returns just the moves that reached
    // their new name, and A either goes back to a.aac or stays parked under .tzmove-b.aac.
    const std::vector<Move> landed = apply({{s("a.aac"), s("b.aac")}, {s("b.aac"), s("c.aac")}}, z.root, z.log, disk);
    EXPECT_EQ(landed, (std::vector<Move>{{s("b.aac"), s("c.aac")}}));
    EXPECT_EQ(z.logs, QStringList{c.log});
    EXPECT_EQ(z.tree(), c.after);
  }
  // A single move onto a taken name leaves the file where it is.
  ZoneFixture z;
  z.put(s("a.aac"), "A");
  z.put(s("b.aac"), "B");
  // With the real disk and no hook, a single move onto an existing name returns no moves and
  // leaves both files untouched.
  EXPECT_TRUE(apply({{s("a.aac"), s("b.aac")}}, z.root, z.log).empty());
  EXPECT_EQ(z.logs, QStringList{s("put a.aac back: b.aac was taken")});
  EXPECT_EQ(z.tree(), (QMap<QString, QByteArray>{{s("a.aac"), "A"}, {s("b.aac"), "B"}}));
}

TEST(MigrationPass, WithoutBirthTimesOlderNamesStayAndOffsetNamesStillMove) {
  ZoneFixture z;
  z.put(s("2026-11-08_21-15-00.aac"), "older");
  z.put(s("2026-11-08_21-45-00+0300.aac"), "newer");
  // With no birth to read, files lists one file: the older-form name drops out and the offset-form
  // name stays.
  z.disk.birth = [](const QString&) { return std::nullopt; };
  EXPECT_EQ(files(z.root, z.disk).size(), 1u);
  Ledger ledger = homeWithTrip(z.t0);
  const PassResult result = z.pass(ledger, z.t0 + 3600);
  ASSERT_EQ(result.moves.size(), 1u);
  // The offset name carries its own moment: 21:45 at +0300 is 18:45 UTC, which is 13:45 at -0500
  // in New York.
  EXPECT_EQ(result.moves[0].second, (Move{s("2026-11-08_21-45-00+0300.aac"), s("2026-11-08_13-45-00-0500.aac")}));
  EXPECT_EQ(z.read(s("2026-11-08_21-15-00.aac")), "older");
  EXPECT_EQ(z.read(s("2026-11-08_13-45-00-0500.aac")), "newer");
}

// A clip whose new name is taken keeps the zones it needs, and moves once the
// name is free; what the first pass moved is not read in the old zone again.
TEST(MigrationPass, ASkippedClipKeepsItsZoneUntilItCanMove) {
  ZoneFixture z;
  const double back = z.t0 + 3600;  // home again
  // Born at t0 inside the Istanbul span, its 20:15 is 17:15 UTC, 12:15 in New York, a name already
  // taken by the clip written at home.
  z.put(s("Saved/2026-11-08_20-15-00.aac"), "blocked abroad", z.t0);
  z.put(s("Saved/2026-11-08_12-15-00.aac"), "kept at home", back + 100);
  // 19:15 in Istanbul is 16:15 UTC, 11:15 in New York; the orphan cache below moves the same way,
  // from 18:15 to 10:15.
  z.put(s("Saved/2026-11-08_19-15-00.aac"), "moved abroad", z.t0 - 3000);
  z.put(s("Transcripts/diarize/2026-11-08_18-15-00.json"), "orphan cache", z.t0 - 3000);
  QList<Ledger> stored;
  const auto persist = [&](const Ledger& l) { stored << l; };

  Ledger ledger = homeWithTrip(z.t0);
  const PassResult first = z.pass(ledger, back, persist);
  // The first pass adds a New York entry at back, and the Istanbul entry stays because the skipped
  // clip is still to be read in it.
  const Ledger L{{0, s("America/New_York")}, {z.t0 - 86400, s("Europe/Istanbul")}, {back, s("America/New_York")}};
  EXPECT_EQ(first.skipped, 1);
  EXPECT_EQ(stored.back(), L);
  EXPECT_EQ(ledger, L);
  EXPECT_TRUE(z.logs.contains(s("skipped Saved/2026-11-08_20-15-00.aac: its new name is taken")));
  EXPECT_EQ(z.read(s("Saved/2026-11-08_11-15-00.aac")), "moved abroad");
  EXPECT_EQ(z.read(s("Transcripts/diarize/2026-11-08_10-15-00.json")), "orphan cache");

  // The same zone at the next launch: nothing moves twice.
  EXPECT_TRUE(z.pass(ledger, back + 60, persist).moves.empty());

  // Freeing the taken name lets the next pass move the held clip.
  QFile::remove(z.root + s("/Saved/2026-11-08_12-15-00.aac"));
  const PassResult later = z.pass(ledger, back + 120, persist);
  ASSERT_EQ(later.moves.size(), 1u);
  EXPECT_EQ(z.read(s("Saved/2026-11-08_12-15-00.aac")), "blocked abroad");
  EXPECT_EQ(z.read(s("Saved/2026-11-08_11-15-00.aac")), "moved abroad");
  EXPECT_EQ(z.read(s("Transcripts/diarize/2026-11-08_10-15-00.json")), "orphan cache");
  // Once nothing waits, the ledger falls back to its single New York entry and no pending record
  // is left.
  EXPECT_EQ(ledger, (Ledger{{0, s("America/New_York")}}));
  EXPECT_EQ(stored.back(), ledger);
  EXPECT_FALSE(z.has(pendingFile));
}
