// The zone self-test's checks on disk: renames through temporary names,
// whole passes, the rename record and passes that finish a cut-off one.
#include "core/Json.h"
#include "selftest/ZoneFixtures.h"

#include <QDir>
#include <QFile>

namespace SegmentZones::Fixtures {
namespace {
const QString diarize = QStringLiteral("Transcripts/diarize");
// The rename record, kept at the same path the pass itself uses.
const QString record = pendingFile;

Ledger atHome() { return {{0, s("America/New_York")}}; }
// zoneAt takes the last entry at or before t, so from a day before t0 onward, moments read as
// Istanbul.
Ledger homeWithIstanbul(double t0) { return {{0, s("America/New_York")}, {t0 - 86400, s("Europe/Istanbul")}}; }

bool hasZone(const Ledger& ledger, const char* zone) {
  return std::any_of(ledger.begin(), ledger.end(), [&](const Entry& e) { return e.zone == s(zone); });
}

void writeFlags(const QString& root, const QJsonObject& object) { put(root, flagsFile, Json::encode(object)); }

// The chain of two recordings renamed as a cut-off pass leaves it: "A"
// under B's old name, "B" under a third.
void renameChain(const QString& dir, const QString& suffix) {
  // Istanbul is three hours ahead of UTC and New York five behind on these fixture days. So 21:15
  // in Istanbul is 13:15 at home, and 13:15 in Istanbul is 05:15 at home. The 13:15 file moves
  // first so that its name is free for the 21:15 one.
  rename(dir, s("2026-11-08_13-15-00.aac") + suffix, s("2026-11-08_05-15-00.aac") + suffix);
  rename(dir, s("2026-11-08_21-15-00.aac") + suffix, s("2026-11-08_13-15-00.aac") + suffix);
}

Pending pendingFor(const QString& root, const QString& dir, const QString& name) {
  // A file that cannot be identified is recorded with ID 0; an empty dir means the root folder.
  return {dir, name, fileID(root + QLatin1Char('/') + (dir.isEmpty() ? name : dir + QLatin1Char('/') + name)).value_or(0)};
}
}  // namespace

// r.chain must already hold the moves an earlier group planned.
void firstPasses(Run& r) {
  const auto& check = r.check;
  const double t0 = r.t0;
  const auto quiet = [](const QString&) {};

  r.d1 = r.folder(s("vz-zones-"));
  // Each file's content is its own old name, so a check can tell whose audio ended up under which
  // name.
  for (const char* name : {"2026-11-08_21-15-00.aac", "2026-11-08_13-15-00.aac", "2026-11-08_22-00-00.aac"})
    put(r.d1, s(name), QByteArray(name));
  // A file left under the temporary prefix is a move cut off between its steps; recover must
  // finish it under its plain name.
  put(r.d1, tmpPrefix + s("2026-11-07_10-00-00.aac"), "half");
  recover(r.d1, quiet, r.disk);
  const std::vector<Move> landed = apply(r.chain, r.d1, quiet, r.disk);
  check(landed.size() == 2 && body(r.d1, s("2026-11-08_13-15-00.aac")) == s("2026-11-08_21-15-00.aac") &&
            body(r.d1, s("2026-11-08_05-15-00.aac")) == s("2026-11-08_13-15-00.aac") &&
            body(r.d1, s("2026-11-08_22-00-00.aac")) == s("2026-11-08_22-00-00.aac"),
        s("on disk the chain lands with every file's own audio under its new name"));
  check(body(r.d1, s("2026-11-07_10-00-00.aac")) == s("half") && !there(r.d1, tmpPrefix + s("2026-11-07_10-00-00.aac")),
        s("a move cut off between its steps is finished"));

  const QString d2 = r.d2 = r.folder(s("vz-zones-m-"));
  QDir().mkpath(d2 + QLatin1Char('/') + diarize);
  // The births place the two older-form files a second after their moments at home: t0 + 1 for
  // 21:15, and t0 - 899 for 21:00, which is fifteen minutes earlier. The seed can therefore read
  // both as Istanbul.
  r.oput(d2, s("2026-11-08_21-15-00.aac"), s("istanbul audio"), t0 + 1);
  r.oput(d2, s("2026-11-08_21-00-00.aac"), s("istanbul audio 2"), t0 - 899);
  r.oput(d2, diarize + s("/2026-11-08_21-15-00.json"), s("istanbul speakers"), t0 + 1000);
  // The 13:15 cache was born 777600 seconds, or nine days, before t0. It belongs to an older
  // recording and is set aside as .stale when the moved cache takes its name.
  r.oput(d2, diarize + s("/2026-11-08_13-15-00.json"), s("older speakers"), t0 - 777600);

  Ledger dry;
  const PassResult planned = r.pass(d2, dry, true);
  // A dry run still fills the ledger: the seed adds the offset zone the births point to and ends
  // with the current zone, while the two planned moves stay off disk.
  check(!dry.empty() && dry.back().zone == s("America/New_York") && hasZone(dry, "GMT+0300") &&
            planned.moves.size() == 2 && there(d2, s("2026-11-08_21-15-00.aac")),
        s("a dry run seeds the ledger from the segments and moves nothing"));
  Ledger ledger;
  const PassResult real = r.pass(d2, ledger, false);
  check(body(d2, s("2026-11-08_13-15-00.aac")) == s("istanbul audio") &&
            body(d2, diarize + s("/2026-11-08_13-15-00.json")) == s("istanbul speakers") &&
            body(d2, diarize + s("/2026-11-08_13-15-00.json.stale")) == s("older speakers") && real.skipped == 0,
        s("on disk the whole pass moves the segment and its cache together and keeps the older cache aside"));
  // A real pass leaves only the current zone from time 0, so the next pass reads every name as a
  // home name.
  check(ledger == atHome(), s("after a real pass the ledger is the current zone alone"));
  check(r.pass(d2, ledger, false).moves.empty(), s("control: a second pass finds nothing to move"));

  QDir().mkpath(d2 + s("/Saved"));
  r.oput(d2, s("Saved/2026-11-08_20-15-00.aac"), s("kept abroad"), t0);
  Ledger trip = homeWithIstanbul(t0);
  // The first pass moves the 20:15 clip to 12:15 and leaves the ledger at home, so the second pass
  // reads 12:15 as a home name and plans nothing.
  const PassResult first = r.pass(d2, trip, false);
  const PassResult second = r.pass(d2, trip, false);
  check(first.moves.size() == 1 && second.moves.empty() && body(d2, s("Saved/2026-11-08_12-15-00.aac")) == s("kept abroad"),
        s("a clip kept abroad moves once and stays put on the next launch"));
}

namespace {
void wholePass(Run& r) {
  const auto& check = r.check;
  const double t0 = r.t0;
  const QString d3 = r.d3 = r.folder(s("vz-zones-o-"));
  for (const char* dir : {"Saved", "Transcripts/diarize", ".organized", ".meta"}) QDir().mkpath(d3 + QLatin1Char('/') + s(dir));
  // The older-form file moves by its birth, t0 + 1, while the +0300 names move by their stated
  // offset: 21:45+0300 is 18:45 UTC, which is 13:45-0500.
  r.oput(d3, s("2026-11-08_21-15-00.aac"), s("older form"), t0 + 1);
  r.oput(d3, s(".organized/2026-11-08_21-15-00.aac.json"), s("older title"), t0 + 900);
  r.oput(d3, s("2026-11-08_21-45-00+0300.aac"), s("newer form"), t0 + 1801);
  r.oput(d3, s(".organized/2026-11-08_21-45-00+0300.aac.json"), s("newer title"), t0 + 2700);
  r.oput(d3, diarize + s("/2026-11-08_21-45-00+0300.json"), s("newer speakers"), t0 + 2700);
  r.oput(d3, s("Saved/2026-11-08_21-05-00+0300.aac"), s("kept clip"), t0);
  r.oput(d3, s(".organized/2026-11-08_21-05-00+0300.aac.json"), s("clip title"), t0);
  // Flags sit on the old name and also on its target, so the pass must merge kept into the pinned
  // entry already on 13:15.
  writeFlags(d3, flagObject({{"2026-11-08_21-15-00.aac", "kept"}, {"2026-11-08_13-15-00.aac", "pinned"}}));

  Ledger ledger = homeWithIstanbul(t0);
  const PassResult pass = r.pass(d3, ledger, false);
  check(body(d3, s("2026-11-08_13-15-00.aac")) == s("older form") &&
            body(d3, s(".organized/2026-11-08_13-15-00.aac.json")) == s("older title"),
        s("an older-form segment moves by its birth and its title follows"));
  check(body(d3, s("2026-11-08_13-45-00-0500.aac")) == s("newer form") &&
            body(d3, s(".organized/2026-11-08_13-45-00-0500.aac.json")) == s("newer title") &&
            body(d3, diarize + s("/2026-11-08_13-45-00-0500.json")) == s("newer speakers"),
        s("a newer-form segment, its title and its cache move exactly"));
  check(body(d3, s("Saved/2026-11-08_13-05-00-0500.aac")) == s("kept clip") &&
            body(d3, s(".organized/2026-11-08_13-05-00-0500.aac.json")) == s("clip title"),
        s("a kept clip and its title move together"));
  const auto f = flags(d3);
  check(f && f->value(s("2026-11-08_13-15-00.aac")).value(s("kept")) &&
            f->value(s("2026-11-08_13-15-00.aac")).value(s("pinned")) && !f->contains(s("2026-11-08_21-15-00.aac")),
        s("the kept flag follows its recording, and joins a flag already on that name"));
  check(pass.skipped == 0 && r.pass(d3, ledger, false).moves.empty(), s("control: a second pass finds nothing"));
}

void cutOffChain(Run& r) {
  const auto& check = r.check;
  const QString d4 = r.d4 = r.folder(s("vz-zones-p-"));
  for (const char* dir : {"Transcripts/diarize", ".organized", ".meta"}) QDir().mkpath(d4 + QLatin1Char('/') + s(dir));
  put(d4, s("2026-11-08_21-15-00.aac"), "A audio");
  put(d4, s("2026-11-08_13-15-00.aac"), "B audio");
  const std::vector<Pending> E{pendingFor(d4, QString(), s("2026-11-08_21-15-00.aac")),
                               pendingFor(d4, QString(), s("2026-11-08_13-15-00.aac"))};
  // No copy of the flags is stored with this record; the read-back must match the entries exactly.
  const bool written = savePending(d4 + QLatin1Char('/') + record, E, std::nullopt);
  check(written && loadRecord(d4 + QLatin1Char('/') + record).entries == E, s("the record reads back as written"));

  // The audio is renamed the way a cut-off pass leaves it, while the titles, caches and flags stay
  // under the old names for the pass to finish.
  renameChain(d4, QString());
  put(d4, s(".organized/2026-11-08_21-15-00.aac.json"), "A title");
  put(d4, s(".organized/2026-11-08_13-15-00.aac.json"), "B title");
  put(d4, diarize + s("/2026-11-08_21-15-00.json"), "A speakers");
  put(d4, diarize + s("/2026-11-08_13-15-00.json"), "B speakers");
  writeFlags(d4, flagObject({{"2026-11-08_21-15-00.aac", "hidden"}, {"2026-11-08_13-15-00.aac", "kept"}}));
  Ledger ledger = atHome();
  // The pass runs 2592000 seconds, thirty days, after t0 and must still finish from the record.
  r.pass(d4, ledger, false, r.t0 + 2592000);
  check(body(d4, s(".organized/2026-11-08_13-15-00.aac.json")) == s("A title") &&
            body(d4, s(".organized/2026-11-08_05-15-00.aac.json")) == s("B title") &&
            body(d4, diarize + s("/2026-11-08_13-15-00.json")) == s("A speakers") &&
            body(d4, diarize + s("/2026-11-08_05-15-00.json")) == s("B speakers"),
        s("a pass cut off mid-chain is finished a month later: each title and cache lands with its own recording"));
  const auto f = flags(d4);
  // 13:15 was B's name, so A's hidden flag lands there without B's kept, and kept follows B to
  // 05:15.
  check(f && f->value(s("2026-11-08_13-15-00.aac")).value(s("hidden")) &&
            !f->value(s("2026-11-08_13-15-00.aac")).contains(s("kept")) &&
            f->value(s("2026-11-08_05-15-00.aac")).value(s("kept")) && !f->contains(s("2026-11-08_21-15-00.aac")),
        s("each flag lands with its own recording, never merged into the one that took its name"));
  check(!there(d4, record), s("the record is cleared once everything has followed"));
}

void replay(Run& r) {
  const auto& check = r.check;
  const QString d5 = r.d5 = r.folder(s("vz-zones-r2root-"));
  for (const char* dir : {"Transcripts/diarize", ".organized", ".meta"}) QDir().mkpath(d5 + QLatin1Char('/') + s(dir));
  put(d5, s("2026-11-08_21-15-00.aac"), "A audio");
  put(d5, s("2026-11-08_13-15-00.aac"), "B audio");
  put(d5, s(".organized/2026-11-08_21-15-00.aac.json"), "A title");
  put(d5, s(".organized/2026-11-08_13-15-00.aac.json"), "B title");
  const QString titles = s(".organized");
  // This record lists the titles as well as the audio, and it carries the flags as they were
  // before any change.
  savePending(d5 + QLatin1Char('/') + record,
              {pendingFor(d5, QString(), s("2026-11-08_21-15-00.aac")), pendingFor(d5, titles, s("2026-11-08_21-15-00.aac.json")),
               pendingFor(d5, QString(), s("2026-11-08_13-15-00.aac")), pendingFor(d5, titles, s("2026-11-08_13-15-00.aac.json"))},
              flagObject({{"2026-11-08_21-15-00.aac", "hidden"}, {"2026-11-08_13-15-00.aac", "kept"}}));
  renameChain(d5, QString());
  // Both the audio and the titles have already moved, and the flags on disk already name the new
  // files; only the caches are left behind.
  renameChain(d5 + s("/.organized"), s(".json"));
  writeFlags(d5, flagObject({{"2026-11-08_13-15-00.aac", "hidden"}, {"2026-11-08_05-15-00.aac", "kept"}}));
  put(d5, diarize + s("/2026-11-08_21-15-00.json"), "A speakers");
  put(d5, diarize + s("/2026-11-08_13-15-00.json"), "B speakers");
  Ledger ledger = atHome();
  r.pass(d5, ledger, false);
  const QStringList titleNames = QDir(d5 + s("/.organized")).entryList(QDir::Files | QDir::Hidden);
  check(body(d5, s(".organized/2026-11-08_13-15-00.aac.json")) == s("A title") &&
            body(d5, s(".organized/2026-11-08_05-15-00.aac.json")) == s("B title") &&
            titleNames.filter(s(".stale")).isEmpty(),
        s("a replay holds titles a cut-off pass already moved: none moves twice, none is set aside"));
  const auto f = flags(d5);
  // Rewriting from the stored copy gives the same flags already on disk. Remapping the current
  // flags again would carry hidden from 13:15 on to 05:15.
  check(f && f->value(s("2026-11-08_13-15-00.aac")).value(s("hidden")) &&
            f->value(s("2026-11-08_05-15-00.aac")).value(s("kept")) &&
            !f->value(s("2026-11-08_05-15-00.aac")).contains(s("hidden")),
        s("flags are rewritten from the copy taken before the first change, so a second write changes nothing"));
  check(body(d5, diarize + s("/2026-11-08_13-15-00.json")) == s("A speakers") &&
            body(d5, diarize + s("/2026-11-08_05-15-00.json")) == s("B speakers") && !there(d5, record),
        s("and the caches it had not reached yet follow their recordings, and the record clears"));
}

void asideAndListing(Run& r) {
  const QString aside = r.d5 + s("/aside");
  QDir().mkpath(aside);
  // x.json.stale is taken, so the next free aside name ends in -2.
  put(aside, s("x.json.stale"), QByteArray());
  r.check(asideName(aside + s("/x.json")) == aside + s("/x.json.stale-2"),
          s("a set-aside name already taken gets the next free one"));
  // splitAny still parses a .stale name, so the listing itself must leave set-aside files out.
  r.check(files(aside, r.disk).empty() && splitAny(s("2026-11-08_13-15-00.json.stale")).has_value(),
          s("a set-aside file is never listed for renaming"));
  r.check(whereNow({{QString(), s("gone.aac"), 1}}, QString(), r.d4).empty(), s("a recorded file no longer in its folder is dropped"));
}

void unwritableRecord(Run& r) {
  const QString d6 = r.d6 = r.folder(s("vz-zones-q-"));
  // A plain file named Transcripts keeps the record from being written, as the check expects, so
  // the pass must refuse to move anything.
  put(d6, s("Transcripts"), "a file where the folder should be");
  r.oput(d6, s("2026-11-08_21-15-00.aac"), s("q"), r.t0 + 1);
  Ledger ledger = atHome();
  const PassResult real = r.pass(d6, ledger, false);
  r.check(real.moves.empty() && there(d6, s("2026-11-08_21-15-00.aac")), s("with no record written, no recording moves"));
  Ledger fresh = atHome();
  // The dry run on a fresh ledger plans the one move, showing that the real pass held it back
  // rather than finding nothing to move.
  r.check(r.pass(d6, fresh, true).moves.size() == 1, s("control: that recording does need to move"));
}
}  // namespace

void recordsAndReplays(Run& r) {
  wholePass(r);
  cutOffChain(r);
  replay(r);
  // This group reads the folders that cutOffChain and replay made, so it must run after them.
  asideAndListing(r);
  unwritableRecord(r);
}
}  // namespace SegmentZones::Fixtures
