/*
 * Checks the zone rename logic against fixed fixtures: it feeds made-up file names and birth times
 * to `plan`, `writtenOffset`, `seed`, `splitOffset`, `offsetStamp`, `titleMoves` and `DayMemory`,
 * and reports each expectation through `Run::check`. One `Run` carries the check callback, the
 * zones `A`, `I` and `Z1`, the base times `t0`–`t2`, and results that `firstPlans` stores on it
 * (`L`, `chain`). `selftest` runs the groups in a fixed order. It stops early when the zones are
 * missing, and again when the offset names of the repeated hour fail to parse.
 */
#include "selftest/ZoneSelfTest.h"

#include "dayrecord/DayMemory.h"
#include "selftest/ZoneFixtures.h"

#include <QSet>
#include <algorithm>
#include <tuple>

namespace SegmentZones::Fixtures {
namespace {

// Compares in order, so a plan holding the right moves in another order fails this check.
bool movesAre(const Plan& p, std::vector<Move> want) { return p.moves == want; }

// Checks the destination only; the source of the single move is not compared.
bool onlyMoveTo(const Plan& p, const char* to) { return p.moves.size() == 1 && p.moves[0].to == s(to); }

// The same moves in any order.
bool sameMoves(std::vector<Move> got, std::vector<Move> want) {
  // Sorting both lists by (from, to) lets equal sets of pairs compare equal whatever their order;
  // duplicates are kept, so the counts must match too.
  const auto byName = [](const Move& x, const Move& y) { return std::tie(x.from, x.to) < std::tie(y.from, y.to); };
  std::sort(got.begin(), got.end(), byName);
  std::sort(want.begin(), want.end(), byName);
  return got == want;
}

// Keeps only destination names, so sources and repeated targets drop out of the comparison.
QSet<QString> targets(const std::vector<Move>& moves) {
  QSet<QString> out;
  for (const Move& m : moves) out.insert(m.to);
  return out;
}
}  // namespace

void firstPlans(Run& r) {
  const auto& check = r.check;
  const double t0 = r.t0, t1 = r.t1, t2 = r.t2;
  const QString istanbulName = s("2026-11-08_21-15-00.aac"), atlantaName = s("2026-11-08_13-15-00.aac");

  check(writtenOffset(istanbulName, t0 + 2) == 10800, s("a segment named in Istanbul reads +3 hours from its own birth"));
  check(writtenOffset(atlantaName, t0 + 2) == -18000, s("a segment named in Atlanta reads -5 hours"));
  check(!writtenOffset(atlantaName, t0 + 2220), s("decoy: a copied file (born 37 minutes off) pins no zone"));

  // With no ledger and the current zone `A`, a rolling segment is judged by its name and birth
  // time alone.
  check(movesAre(plan({{istanbulName, t0 + 1}}, Kind::rolling, {}, r.A), {{istanbulName, atlantaName}}),
        s("the Istanbul-named segment moves to its Atlanta name"));
  check(plan({{atlantaName, t0 + 1}}, Kind::rolling, {}, r.A).moves.empty(),
        s("control: a segment already in the current zone stays"));
  check(plan({{istanbulName, t0 + 1}}, Kind::rolling, {}, r.I).moves.empty(),
        s("control: in Istanbul the Istanbul name stays"));
  // The expectation compares only the set of destinations and an empty skip list, not which source
  // goes where; `r.chain` keeps the moves on the `Run` for later groups.
  const Plan chain = plan({{istanbulName, t0 + 1}, {atlantaName, t0 - 28800 + 1}, {s("2026-11-08_22-00-00.aac"), t1 + 1}},
                          Kind::rolling, {}, r.A);
  r.chain = chain.moves;
  check(targets(chain.moves) == QSet<QString>{atlantaName, s("2026-11-08_05-15-00.aac")} && chain.skipped.isEmpty(),
        s("a chain of renames is planned whole, the Atlanta file untouched"));
  // Here the Atlanta-named file is born 2 seconds after its name's moment, so it stays, and the
  // Istanbul file's target is taken.
  const Plan blocked = plan({{istanbulName, t0 + 1}, {atlantaName, t0 + 3}}, Kind::rolling, {}, r.A);
  check(blocked.moves.empty() && blocked.skipped == QStringList{istanbulName},
        s("decoy: a target already held by a file that stays is skipped, never overwritten"));

  // Eight fixtures spread over days from `t2`; the expected ledger has three entries, so the
  // single `Z1` file makes none, and the first entry must start at 0.
  r.L = seed({r.f(t2, r.A), r.f(t2 + 900, r.A), r.f(t2 + 86400, r.I), r.f(t2 + 87300, r.I), r.f(t2 + 88200, r.I),
              r.f(t2 + 172800, r.Z1), r.f(t2 + 777600, r.A), r.f(t2 + 777600 + 900, r.A)},
             r.A);
  QStringList zones;
  for (const Entry& e : r.L) zones << e.zone;
  check(zones == QStringList{s("America/New_York"), s("GMT+0300"), s("America/New_York")} && r.L.front().from == 0,
        s("the ledger reads Atlanta, Istanbul, Atlanta from the segments; a lone odd file is dropped"));

  // Clips are judged against the seeded ledger `r.L` rather than by birth time alone.
  const Plan clips = plan({{s("2026-10-31_17-00-00.aac"), t2 + 86400 + 7200}, {s("2026-11-08_08-01-00.aac"), t2 + 777600 + 3600}},
                          Kind::clip, r.L, r.A);
  check(movesAre(clips, {{s("2026-10-31_17-00-00.aac"), s("2026-10-31_10-00-00.aac")}}),
        s("a clip kept in Istanbul moves; one kept at home stays"));
  check(onlyMoveTo(plan({{s("2026-10-29_16-00-00.aac"), t2 - 82800}}, Kind::clip, r.L, r.A), "2026-10-29_09-00-00.aac"),
        s("a clip whose home reading is impossible is read in the recorded zone that makes it possible"));
  // The ledger here holds only the home zone, so no recorded zone can explain the name.
  check(plan({{s("2026-10-31_18-30-00.aac"), t2 + 90000}}, Kind::clip, {{0, s("America/New_York")}}, r.A).moves.empty(),
        s("decoy: with no zone that makes it possible, a clip stays as it is"));

  check(plan({{s("2026-10-26_09-00-00.json"), t2 + 86400 + 7200}}, Kind::cache, r.L, r.A).moves.empty(),
        s("a cache re-made abroad for a day at home keeps its home name"));
  check(onlyMoveTo(plan({{s("2026-10-31_16-30-00.json"), t2 + 777600 + 7200}}, Kind::cache, r.L, r.A),
                   "2026-10-31_09-30-00.json"),
        s("a cache for a segment recorded abroad, made back home, moves with the moment it names"));
  // The last argument maps segment stems to their new stems; the cache's `.json` name must follow
  // that mapping even with a birth time of 0 and no ledger.
  check(movesAre(plan({{s("2026-11-08_13-15-00.json"), 0}}, Kind::cache, {}, r.A,
                      {{s("2026-11-08_13-15-00"), s("2026-11-08_05-15-00")}}),
                 {{s("2026-11-08_13-15-00.json"), s("2026-11-08_05-15-00.json")}}),
        s("a cache follows its segment's rename"));
}

// The third file already holds the name the middle file would move to and stays, so the whole
// chain is expected to be skipped; the skip list is compared as a set, so its order does not
// matter.
void blockedChain(Run& r) {
  const double t0 = r.t0;
  const Plan p = plan({{s("2026-11-08_21-15-00.aac"), t0 + 1}, {s("2026-11-08_13-15-00.aac"), t0 - 28800 + 1},
                       {s("2026-11-08_05-15-00.aac"), t0 - 28800 + 400}},
                      Kind::rolling, {}, r.A);
  const QSet<QString> skipped(p.skipped.begin(), p.skipped.end());
  r.check(p.moves.empty() && skipped == QSet<QString>{s("2026-11-08_21-15-00.aac"), s("2026-11-08_13-15-00.aac")},
          s("a chain blocked at its end is dropped whole, so no file is left hidden"));
}

// Returns false only when the offset names cannot be parsed, and `selftest` then runs no later
// groups.
bool repeatedHour(Run& r) {
  const auto& check = r.check;
  const QString a = s("2026-11-01_01-00-00-0400.aac"), b = s("2026-11-01_01-00-00-0500.aac"),
                c = s("2026-11-01_01-30-00-0400.aac");
  const auto pa = splitOffset(a), pb = splitOffset(b), pc = splitOffset(c);
  if (!pa || !pb || !pc) {
    check(false, s("offset names parse"));
    return false;
  }
  // The moments come from the names themselves, so the checks below do not depend on a birth time.
  const double ta = pa->t, tb = pb->t, tc = pc->t;
  check(tb - ta == 3600 && tc < tb, s("1:00am summer time and 1:00am standard time are two names an hour apart"));
  check(offsetStamp(ta, r.A) + s(".aac") == a && offsetStamp(tb, r.A) + s(".aac") == b,
        s("each moment of the repeated hour writes its own name, as ffmpeg's %z does"));
  check(offsetStamp(ta, r.I) == s("2026-11-01_08-00-00+0300"), s("the same moment named in Istanbul"));
  check(DayMemory::segmentStart(b) == tb && DayMemory::segmentStart(s("2026-11-01_01-00-00.aac")).has_value(),
        s("segment starts read both name forms"));
  check(!splitOffset(s("2026-11-01_01-00-00-04.aac")) && !splitOffset(s("2026-11-01_01-00-00-9900.aac")) &&
            !DayMemory::segmentStart(s("2026-11-01_01-00-00-9900.aac")),
        s("decoy: a malformed offset is not a recording name"));
  // Lexical order is checked first as a control, to show that `chronological` must order by the
  // parsed moment, not by the text.
  QStringList asText{b, c, a};
  std::sort(asText.begin(), asText.end());
  check(asText == QStringList{a, b, c}, s("control: sorting the names puts 1:30am summer time last, which is wrong"));
  check(DayMemory::chronological({b, c, a}) == QStringList{a, c, b},
        s("time order puts 1:30am summer time before 1:00am standard time"));
  // Each birth time is 2 seconds after its name's moment, so every name already agrees with zone
  // `A`.
  check(plan({{a, ta + 2}, {c, tc + 2}, {b, tb + 2}}, Kind::rolling, {}, r.A).moves.empty(),
        s("at home the repeated hour's names all stay"));
  return true;
}

void namesAbroadAndTitles(Run& r) {
  const auto& check = r.check;
  const double t0 = r.t0;
  // A name with an explicit `+0300` suffix; the rolling check below gives it a birth 18000 s later
  // to show the suffix outweighs the birth time.
  const QString abroad = offsetStamp(t0, r.I);
  check(onlyMoveTo(plan({{abroad + s(".aac"), t0 + 18000}}, Kind::rolling, {}, r.A), "2026-11-08_13-15-00-0500.aac"),
        s("a name written abroad moves to home time exactly, whatever its file's birth says"));
  check(onlyMoveTo(plan({{abroad + s(".json"), t0 - 3456000}}, Kind::cache, {}, r.A), "2026-11-08_13-15-00-0500.json"),
        s("its cache moves with it, even one older than any recorded zone"));

  // A title is a recording's name plus `.json`; the unrelated file matches no rename and must
  // produce no move.
  const TitlePlan shared = titleMoves({s("2026-11-08_21-15-00.aac.json"), s("2026-11-08_21-15-00.m4a.json"), s("unrelated.json")},
                                      {{s("2026-11-08_21-15-00.aac"), s("seg-to.aac")},
                                       {s("2026-11-08_21-15-00.m4a"), s("clip-to.m4a")}});
  check(sameMoves(shared.moves, {{s("2026-11-08_21-15-00.aac.json"), s("seg-to.aac.json")},
                                 {s("2026-11-08_21-15-00.m4a.json"), s("clip-to.m4a.json")}}) &&
            shared.aside.isEmpty(),
        s("a segment and a clip that share a start each carry their own title"));
  const QStringList ab{s("a.aac.json"), s("b.aac.json")};
  // `b.aac` is not renamed, so the existing `b.aac.json` would be overwritten by the moved title
  // and has to be set aside.
  const TitlePlan onto = titleMoves(ab, {{s("a.aac"), s("b.aac")}});
  check(onto.moves == std::vector<Move>{{s("a.aac.json"), s("b.aac.json")}} && onto.aside == QStringList{s("b.aac.json")},
        s("a title left on a name a renamed recording now holds is set aside"));
  // Once `b.aac` moves on to `c.aac`, its own title leaves too, so nothing needs setting aside.
  const TitlePlan on = titleMoves(ab, {{s("a.aac"), s("b.aac")}, {s("b.aac"), s("c.aac")}});
  check(on.aside.isEmpty() && on.moves.size() == 2, s("control: a title that is itself moving on is not set aside"));

  const QString stayed = s("2026-11-08_21-15-00+0300");
  // A rename that maps a stem to itself must produce no cache move.
  check(plan({{stayed + s(".json"), t0}}, Kind::cache, {}, r.A, {{stayed, stayed}}).moves.empty(),
        s("the cache of a segment that stayed put stays with it"));
}
}  // namespace SegmentZones::Fixtures

namespace SegmentZones {
void selftest(const SelfTestCheck& check) {
  using namespace Fixtures;
  Run r(check);
  // Every fixture rests on both zones and on nonzero base times; without them the self-test
  // reports one failure and runs nothing else.
  if (!r.A.isValid() || !r.I.isValid() || r.t0 == 0 || r.t1 == 0 || r.t2 == 0) {
    check(false, QStringLiteral("the zone database holds America/New_York and Europe/Istanbul"));
    return;
  }
  firstPlans(r);
  firstPasses(r);
  blockedChain(r);
  if (!repeatedHour(r)) return;
  namesAbroadAndTitles(r);
  recordsAndReplays(r);
  clipsOrderAndLid(r);
}
}  // namespace SegmentZones
