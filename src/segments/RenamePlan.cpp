/*
 * Works out, for one folder's segment files, which file moves to which name so that each name
 * reads in the current zone. plan goes through the files in order. An offset-form name already
 * carries its instant and is restamped from it. An older-form name is either taken from `linked`
 * or dated by datedMoment, which uses the ledger, the file's birth and the zones from knownZones.
 * dropConflicts then gives up moves until no target collides. titleMoves follows the moves plan
 * made for the ".json" title files, and lists the titles that stand in the way.
 */
#include "segments/RenamePlan.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
using namespace SegmentZones;

constexpr double madeAfterStart = 60;      // a clip's named moment may lie this far after its birth
constexpr double madeBeforeStart = 2592000;  // and less than 30 days before it

// Pairs a zone with its identifier so that zones can be compared by id without another lookup.
struct Known {
  QString id;
  QTimeZone zone;
};

// Puts the current zone first, then each distinct ledger zone that zoneNamed resolves. Repeated
// ids, and ids that name no zone, are left out.
std::vector<Known> knownZones(const Ledger& ledger, const QTimeZone& current) {
  std::vector<Known> known{{zoneId(current), current}};
  for (const Entry& e : ledger) {
    if (std::any_of(known.begin(), known.end(), [&](const Known& k) { return k.id == e.zone; })) continue;
    if (auto z = zoneNamed(e.zone)) known.push_back({e.zone, *z});
  }
  return known;
}

// With a birth of 1000, any reading up to 1060 passes, so does a reading of 0, and a reading of
// 1100 fails.
bool possible(double reading, double birth) {
  return reading <= birth + madeAfterStart && birth - reading < madeBeforeStart;
}

// A cache's zone: the one ledger zone under which its name falls inside that
// zone's own stretch of the ledger.
std::optional<QTimeZone> cacheZone(const QString& stamp, const Ledger& ledger) {
  // `only` keeps the id of the first entry whose span fits. A fit under a different id makes the
  // zone ambiguous, so nothing is returned, while the same id fitting in two spans is accepted.
  std::optional<QString> only;
  std::optional<QTimeZone> zone;
  for (size_t i = 0; i < ledger.size(); ++i) {
    const auto z = zoneNamed(ledger[i].zone);
    if (!z) continue;
    const auto r = moment(stamp, *z);
    if (!r || !std::isfinite(*r)) continue;
    // The last entry's span has no end. For example, with entries "A" from 0 and "B" from 500, a
    // reading of 600 under A lands in B's span and does not count for A.
    const bool inSpan = *r >= ledger[i].from && (i + 1 == ledger.size() || *r < ledger[i + 1].from);
    if (!inSpan) continue;
    if (only && *only != ledger[i].zone) return std::nullopt;
    only = ledger[i].zone;
    zone = z;
  }
  return zone;
}

// Returns nothing when no reading is possible, and plan then leaves the file alone.
std::optional<double> datedMoment(const File& f, const QString& stamp, Kind kind, const Ledger& ledger,
                                  const std::vector<Known>& known) {
  // Rolling segments are dated by the offset their own birth implies. A stamp read as UTC at 10:00
  // with an offset of +3600 gives 09:00 UTC.
  if (kind == Kind::rolling) {
    const auto offset = writtenOffset(f.name, f.birth);
    const auto wall = moment(stamp, utc());
    if (!offset || !wall) return std::nullopt;
    return *wall - *offset;
  }
  // A clip uses the zone in force at its birth; a cache uses the zone its stamp alone settles on.
  const auto zone = kind == Kind::clip ? zoneAt(f.birth, ledger) : cacheZone(stamp, ledger);
  // That zone's reading is used only if it fits the file's birth, and otherwise every known zone
  // is tried.
  if (zone)
    if (const auto h = moment(stamp, *zone); h && possible(*h, f.birth)) return h;
  // The latest reading any known zone makes possible.
  std::optional<double> best;
  for (const Known& k : known)
    if (const auto r = moment(stamp, k.zone); r && possible(*r, f.birth) && (!best || *r > *best)) best = r;
  return best;
}

// Gives up every move that would land on a taken name, until none does; a
// chain blocked at its end is given up whole.
void dropConflicts(Plan& p, const std::vector<File>& files) {
  // Every listed name is included, held ones too, so that a move onto any of them is blocked.
  QSet<QString> names;
  for (const File& f : files) names.insert(f.name);
  for (;;) {
    QHash<QString, int> leadTo;
    QSet<QString> sources;
    for (const Move& m : p.moves) {
      ++leadTo[m.to];
      sources.insert(m.from);
    }
    std::vector<Move> kept;
    bool conflict = false;
    for (const Move& m : p.moves) {
      // A move is dropped when its target is aimed at by more than one move, or when the target is
      // taken by a file that is not itself moving away.
      if (leadTo.value(m.to) > 1 || (names.contains(m.to) && !sources.contains(m.to))) {
        p.skipped << m.from;
        conflict = true;
      } else {
        kept.push_back(m);
      }
    }
    // A dropped move leaves its source in place, which can block a move onto that name in the next
    // round, so the loop runs until a round drops nothing.
    if (!conflict) return;
    p.moves = std::move(kept);
  }
}
}  // namespace

namespace SegmentZones {
Plan plan(const std::vector<File>& files, Kind kind, const Ledger& ledger, const QTimeZone& zone,
          const QHash<QString, QString>& linked, const QSet<QString>& hold) {
  const std::vector<Known> known = knownZones(ledger, zone);
  Plan p;
  for (const File& f : files) {
    // A held file makes no move, but it stays in `files`, so its name still blocks.
    if (hold.contains(f.name)) continue;
    QString to;
    if (const auto o = splitOffset(f.name)) {
      // Only caches look up an offset-form stem in `linked`; for the other kinds the lookup is
      // always empty.
      const auto link = kind == Kind::cache ? linked.constFind(o->stem) : linked.constEnd();
      // Restamping from the exact instant gives back the same name when it already reads in
      // `zone`, and the check below then drops that move.
      to = (link != linked.constEnd() ? *link : offsetStamp(o->t, zone)) + o->suffix;
    } else if (const auto s = split(f.name)) {
      if (const auto link = linked.constFind(s->stamp); link != linked.constEnd()) {
        to = *link + s->suffix;
      } else if (const auto m = datedMoment(f, s->stamp, kind, ledger, known)) {
        // The restamped name keeps the older form: 19 characters with no offset.
        to = stamp(*m, zone) + s->suffix;
      } else {
        continue;
      }
    } else {
      continue;
    }
    if (to != f.name) p.moves.push_back({f.name, to});
  }
  dropConflicts(p, files);
  return p;
}

// Sorting first makes the outcome independent of the input order.
TitlePlan titleMoves(const QStringList& names, const QHash<QString, QString>& fileMoves, const QSet<QString>& hold) {
  QStringList sorted = names;
  std::sort(sorted.begin(), sorted.end());
  TitlePlan out;
  QSet<QString> claimed;
  for (const QString& name : sorted) {
    if (!name.endsWith(QLatin1String(".json")) || hold.contains(name)) continue;
    // chopped(5) removes ".json", which leaves the recording's file name that fileMoves is keyed
    // by.
    const auto recording = fileMoves.constFind(name.chopped(5));
    if (recording == fileMoves.constEnd()) continue;
    const QString to = *recording + QStringLiteral(".json");
    if (to == name || claimed.contains(to)) continue;  // the first in text order wins
    claimed.insert(to);
    out.moves.push_back({name, to});
  }
  // A target is set aside only when a title already stands there, that title is not moving itself,
  // and it is not held.
  QSet<QString> present(names.begin(), names.end());
  QSet<QString> leaving;
  for (const Move& m : out.moves) leaving.insert(m.from);
  for (const Move& m : out.moves)
    if (present.contains(m.to) && !leaving.contains(m.to) && !hold.contains(m.to)) out.aside << m.to;
  return out;
}
}  // namespace SegmentZones
