/*
 * Renames the recordings folder's segments and the Saved clips so their timestamped names read in
 * the current zone, then carries along the caches, titles and flags file keyed by those names.
 * Pass::run works in phases: recover leftovers, load the pending record, store the working ledger,
 * plan and note the segment and clip moves, save the record, land them, then plan and land the
 * followers (two cache folders, then titles). The record on disk lists each moving file by its
 * file ID, plus settled names with the zone they were written in, so a pass cut off midway
 * finishes its work next time. followed_ drops to false whenever a follower step fails, which
 * keeps the record and the older ledger zones.
 */
#include "segments/MigrationPass.h"

#include "core/Files.h"
#include "core/Json.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {
using namespace SegmentZones;

const QString saved = QStringLiteral("Saved");
const QString titles = QStringLiteral(".organized");
const QStringList cacheFolders{QStringLiteral("Transcripts/diarize"), QStringLiteral(".sounds/files")};

// True while any name starts with tmpPrefix, the mark of a rename still in flight; an unreadable
// folder reads as empty.
bool holdsTemporaryName(const QString& folder) {
  const QStringList names = listNames(folder).value_or(QStringList());
  return std::any_of(names.begin(), names.end(), [](const QString& n) { return n.startsWith(tmpPrefix); });
}

// Each segment stem maps to its stem after this pass (itself when it stays).
QHash<QString, QString> stemLinks(const std::vector<File>& segments, const std::vector<Move>& moves) {
  QSet<QString> newNames;
  for (const Move& m : moves) newNames.insert(m.to);
  QHash<QString, QString> links;
  // Segments that are targets of a move are left out here: they were listed after landing, so B
  // (moved from A) is not mapped B→B; the moves loop adds A→B instead, and an unmoved C maps to C.
  for (const File& f : segments)
    if (!newNames.contains(f.name))
      if (const auto s = splitAny(f.name)) links.insert(s->stem, s->stem);
  for (const Move& m : moves) {
    const auto a = splitAny(m.from), b = splitAny(m.to);
    if (a && b) links.insert(a->stem, b->stem);
  }
  return links;
}

// The first move for a source name wins, and segments are scanned before clips.
QHash<QString, QString> recordingMoves(const std::vector<Move>& segments, const std::vector<Move>& clips) {
  QHash<QString, QString> out;
  for (const std::vector<Move>* list : {&segments, &clips})
    for (const Move& m : *list)
      if (!out.contains(m.from)) out.insert(m.from, m.to);
  return out;
}

QSet<QString> targets(const std::vector<Move>& moves) {
  QSet<QString> out;
  for (const Move& m : moves) out.insert(m.to);
  return out;
}

// State for one migration run; migrate builds it, runs it once and discards it. L_ is the working
// ledger, record_ the pending record that is loaded from disk and rewritten as moves are noted and
// settled, and result_ is what the caller gets back.
class Pass {
 public:
  Pass(const QString& root, const QTimeZone& now, bool dryRun, const Log& log, const Disk& disk)
      : root_(root), now_(now), dry_(dryRun), log_(log), disk_(disk) {}

  PassResult run(Ledger& ledger, double at, const Persist& persist);

 private:
  struct Group {
    QString dir;
    std::vector<Move> moves;
  };

  QString path(const QString& dir) const { return join(root_, dir); }
  Ledger workingLedger(const Ledger& given, const std::vector<File>& segments, double at) const;
  QHash<QString, QString> settledLinks(const QString& dir) const;
  QSet<QString> landedEarlier(const QString& dir) const;
  void logSkipped(const QString& prefix, const QStringList& names);
  void note(const QString& dir, const std::vector<Move>& moves);
  bool carryFlags(const std::vector<Move>& segmentMoves);
  void planCaches(const QString& dir, const QHash<QString, QString>& links);
  int setCachesAside(const QString& dir, const QStringList& skipped, const QHash<QString, QString>& links);
  void planTitles(const std::vector<Move>& segmentMoves, const std::vector<Move>& clipMoves);
  size_t land(const std::vector<Move>& moves, const QString& dir);
  void settle(const QString& dir, const std::vector<Move>& landed);
  void finish(Ledger& ledger, bool allLanded, const Persist& persist);

  QString root_;
  QTimeZone now_;
  bool dry_;
  const Log& log_;
  const Disk& disk_;
  Ledger L_;
  Record record_;
  PassResult result_;
  std::vector<Group> followers_;  // caches, then titles
  // Starts true; any follower folder that cannot be read, set aside or fully landed clears it, and
  // finish then keeps the record.
  bool followed_ = true;
};

Ledger Pass::workingLedger(const Ledger& given, const std::vector<File>& segments, double at) const {
  // With no stored ledger one is seeded from the segments. If the result is still empty, the
  // current zone enters at 0 so it covers all earlier time; otherwise it is appended at `at` when
  // it is not already the last zone.
  Ledger L = given.empty() ? seed(segments, now_) : given;
  const QString zone = zoneId(now_);
  if (L.empty() || L.back().zone != zone) L.push_back({L.empty() ? 0 : at, zone});
  return L;
}

// Names an earlier pass moved into a zone the ledger does not give them:
// each is read in its own zone, so it never moves twice for one change.
QHash<QString, QString> Pass::settledLinks(const QString& dir) const {
  QHash<QString, QString> links;
  // Each settled row in this folder whose zone still resolves links its stamp, read in that zone,
  // to the same moment stamped in the current zone; the first row for a stamp wins.
  for (const Settled& s : record_.settled) {
    const auto older = s.dir == dir ? split(s.name) : std::nullopt;
    const auto zone = older ? zoneNamed(s.zone) : std::nullopt;
    const auto m = zone ? moment(older->stamp, *zone) : std::nullopt;
    if (m && !links.contains(older->stamp)) links.insert(older->stamp, stamp(*m, now_));
  }
  return links;
}

// The new names of files a cut-off earlier pass already moved: they stay.
QSet<QString> Pass::landedEarlier(const QString& dir) const {
  // A dry pass has moved nothing and ignores the record's entries, so nothing counts as already
  // landed.
  return dry_ ? QSet<QString>() : targets(whereNow(record_.entries, dir, path(dir)));
}

void Pass::logSkipped(const QString& prefix, const QStringList& names) {
  for (const QString& name : names) log_(QStringLiteral("skipped %1%2: its new name is taken").arg(prefix, name));
  result_.skipped += static_cast<int>(names.size());
}

// Notes each moving file by its number, unless the record already has it.
void Pass::note(const QString& dir, const std::vector<Move>& moves) {
  // Entries are keyed by file ID rather than name, so noting one file again, in this pass or after
  // a cut-off one, adds nothing.
  QSet<quint64> known;
  for (const Pending& e : record_.entries)
    if (e.dir == dir) known.insert(e.id);
  for (const Move& m : moves) {
    // A file whose ID cannot be read is left out of the record, but its move stays in the plan.
    const auto id = fileID(join(path(dir), m.from));
    if (id && !known.contains(*id)) {
      known.insert(*id);
      record_.entries.push_back({dir, m.from, *id});
    }
  }
}

bool Pass::carryFlags(const std::vector<Move>& segmentMoves) {
  // The flags are read only while the record holds no copy; once a copy exists, even one saved by
  // a cut-off pass, every rename works from that pre-change copy and never from a file already
  // rewritten.
  if (!record_.flags) {
    const auto bytes = Files::read(path(flagsFile));
    const auto object = bytes ? Json::decodeObject(*bytes) : std::nullopt;
    Record withFlags = record_;
    withFlags.flags = object;
    // The copy is on disk before the flags file first changes.
    if (!object || !saveRecord(path(pendingFile), withFlags)) {
      log_(QStringLiteral("could not read the hidden, pinned and kept flags; the next pass tries again"));
      return false;
    }
    record_.flags = object;
  }
  return renameFlags(root_, *record_.flags, segmentMoves, log_, disk_);
}

// For a skipped cache A.json with link A→B, an existing B.json is renamed aside unless B is itself
// a key in links, that is a segment's stem, whose cache it is. A dry pass only counts.
int Pass::setCachesAside(const QString& dir, const QStringList& skipped, const QHash<QString, QString>& links) {
  int count = 0;
  for (const QString& name : skipped) {
    const auto s = splitAny(name);
    if (!s) continue;
    const auto target = links.constFind(s->stem);
    // A target that is itself a segment's stem belongs to that segment's own cache.
    if (target == links.constEnd() || *target == s->stem || links.contains(*target)) continue;
    const QString blocking = join(path(dir), *target + s->suffix);
    if (!entryExists(blocking)) continue;  // two caches wanted one free name: nothing stands in the way
    if (dry_ || disk_.rename(blocking, asideName(blocking), nullptr)) ++count;
    else followed_ = false;
  }
  return count;
}

void Pass::planCaches(const QString& dir, const QHash<QString, QString>& links) {
  const QString folder = path(dir);
  if (!QFileInfo(folder).isDir()) return;
  // An unreadable folder stops this folder's plan and clears followed_, so finish keeps the
  // record.
  if (!listNames(folder)) {
    followed_ = false;
    log_(QStringLiteral("could not read %1; the next pass tries again").arg(dir));
    return;
  }
  QHash<QString, QString> linked = settledLinks(dir);
  linked.insert(links);  // a cache follows its own segment first
  const QSet<QString> held = landedEarlier(dir);
  Plan p = plan(files(folder, disk_), Kind::cache, L_, now_, linked, held);
  if (const int aside = setCachesAside(dir, p.skipped, links); aside > 0) {
    log_(QStringLiteral("set aside %1 older cache(s) in %2: their names belong to renamed segments")
             .arg(QString::number(aside), dir));
    // The replan sees the freed names; a dry pass keeps its first plan because nothing was renamed
    // on disk.
    if (!dry_) p = plan(files(folder, disk_), Kind::cache, L_, now_, linked, held);
  }
  logSkipped(dir + QLatin1Char('/'), p.skipped);
  for (const Move& m : p.moves) result_.moves.emplace_back(folder, m);
  followers_.push_back({dir, p.moves});
}

void Pass::planTitles(const std::vector<Move>& segmentMoves, const std::vector<Move>& clipMoves) {
  const QString folder = path(titles);
  if (!QFileInfo(folder).isDir()) return;
  const auto names = listNames(folder);
  if (!names) {
    followed_ = false;
    log_(QStringLiteral("could not read .organized; the next pass tries again"));
    return;
  }
  const TitlePlan t = titleMoves(*names, recordingMoves(segmentMoves, clipMoves), landedEarlier(titles));
  // In a dry pass, titles blocking a wanted name are neither renamed nor counted.
  if (!dry_) {
    int aside = 0;
    for (const QString& name : t.aside) {
      const QString blocking = join(folder, name);
      if (disk_.rename(blocking, asideName(blocking), nullptr)) ++aside;
      else followed_ = false;
    }
    if (aside > 0)
      log_(QStringLiteral("set aside %1 older title(s): their names belong to renamed recordings").arg(aside));
  }
  for (const Move& m : t.moves) result_.moves.emplace_back(folder, m);
  followers_.push_back({titles, t.moves});
}

// Carries the moves out; a leftover of a cut-off earlier pass whose new name
// was held by a file that has just moved on finishes too.
size_t Pass::land(const std::vector<Move>& moves, const QString& dir) {
  // The count is what apply reports as landed; recover runs after the batch so the names it freed
  // are available.
  const size_t landed = apply(moves, path(dir), log_, disk_).size();
  recover(path(dir), log_, disk_);
  return landed;
}

// Older-form clips and caches that landed now read in the current zone.
void Pass::settle(const QString& dir, const std::vector<Move>& landed) {
  // Rows already tracking a moved name follow it and take the current zone; then each landed name
  // that split accepts is added once, matched as a whole row.
  for (Settled& s : record_.settled)
    for (const Move& m : landed)
      if (s.dir == dir && s.name == m.from) s = {dir, m.to, zoneId(now_)};
  for (const Move& m : landed) {
    const Settled row{dir, m.to, zoneId(now_)};
    if (split(m.to) && std::find(record_.settled.begin(), record_.settled.end(), row) == record_.settled.end())
      record_.settled.push_back(row);
  }
}

// The ledger narrows to the current zone once every file moved and none was
// given up; until then the older zones stay for the files still waiting.
void Pass::finish(Ledger& ledger, bool allLanded, const Persist& persist) {
  const QString record = path(pendingFile);
  // Full success: the record file is removed and the ledger narrows to the current zone, starting
  // at 0.
  if (followed_ && allLanded && result_.skipped == 0) {
    Files::removeInside(root_, record);
    ledger = {{0, zoneId(now_)}};
    persist(ledger);
    return;
  }
  // Titles are not settled; only the segment, Saved and cache folders are.
  for (const QString& dir : QStringList{saved, cacheFolders[0], cacheFolders[1]})
    settle(dir, whereNow(record_.entries, dir, path(dir)));
  // After a follower failure the entries and flag copy stay in memory, and the record is written
  // only when there are settled rows.
  if (!followed_) {
    if (!record_.settled.empty()) saveRecord(record, record_);
    return;
  }
  // Settled rows whose file no longer exists are dropped; entries and flags are cleared, so the
  // record file remains only for settled names.
  auto gone = [&](const Settled& s) { return !entryExists(join(path(s.dir), s.name)); };
  record_.settled.erase(std::remove_if(record_.settled.begin(), record_.settled.end(), gone), record_.settled.end());
  record_.entries.clear();
  record_.flags.reset();
  if (record_.settled.empty()) Files::removeInside(root_, record);
  else saveRecord(record, record_);
}

PassResult Pass::run(Ledger& ledger, double at, const Persist& persist) {
  // Leftovers are recovered first, so the listings below see finished names; a dry pass changes
  // nothing on disk.
  if (!dry_)
    for (const QString& dir : QStringList{QString(), saved, titles, cacheFolders[0], cacheFolders[1]})
      recover(path(dir), log_, disk_);
  record_ = loadRecord(path(pendingFile));
  // A dry pass drops pending entries and the flag copy but keeps settled zones, so names read the
  // same way as in a real pass.
  if (dry_) record_ = {{}, std::nullopt, record_.settled};
  if (!record_.entries.empty()) log_(QStringLiteral("an earlier pass did not finish: what it began finishes now"));

  const std::vector<File> segments = files(root_, disk_);
  L_ = workingLedger(ledger, segments, at);
  ledger = L_;
  if (!dry_) persist(L_);  // stored before anything moves, so a cut-off pass keeps every zone it needs

  const Plan segmentPlan = plan(segments, Kind::rolling, L_, now_, {}, landedEarlier(QString()));
  const Plan clipPlan = QFileInfo(path(saved)).isDir()
                            ? plan(files(path(saved), disk_), Kind::clip, L_, now_, settledLinks(saved),
                                   landedEarlier(saved))
                            : Plan{};
  logSkipped(QString(), segmentPlan.skipped);
  logSkipped(saved + QLatin1Char('/'), clipPlan.skipped);

  std::vector<Move> segmentMoves = segmentPlan.moves, clipMoves = clipPlan.moves;
  bool allLanded = true;
  if (!dry_) {
    note(QString(), segmentMoves);
    note(saved, clipMoves);
    // The record must be on disk before any rename, so a cut-off pass can find its files by ID;
    // with no entries nothing is written.
    if (!record_.entries.empty() && !saveRecord(path(pendingFile), record_)) {
      log_(QStringLiteral("could not write the rename record, so nothing moves this time; the next pass tries again"));
      return {{}, result_.skipped};
    }
    allLanded = land(segmentMoves, QString()) == segmentMoves.size();
    // Clips land even when segments fell short; allLanded stays false once either batch is short.
    allLanded = land(clipMoves, saved) == clipMoves.size() && allLanded;
    // What landed, this pass's and a cut-off earlier pass's, is read back from the record.
    segmentMoves = whereNow(record_.entries, QString(), root_);
    clipMoves = whereNow(record_.entries, saved, path(saved));
  }
  for (const Move& m : segmentMoves) result_.moves.emplace_back(root_, m);
  for (const Move& m : clipMoves) result_.moves.emplace_back(path(saved), m);

  if (!dry_ && (holdsTemporaryName(root_) || holdsTemporaryName(path(saved)))) {
    log_(QStringLiteral("a rename is still finishing; caches, titles and flags follow on the next pass"));
    return result_;
  }

  // Links come from a listing taken after landing, matching what stemLinks expects.
  const QHash<QString, QString> links = stemLinks(files(root_, disk_), segmentMoves);
  // Flags are carried only when segments moved and a flags file exists; a failure lets the caches
  // and titles still be planned.
  if (!dry_ && !segmentMoves.empty() && entryExists(path(flagsFile)) && !carryFlags(segmentMoves)) followed_ = false;
  for (const QString& dir : cacheFolders) planCaches(dir, links);
  planTitles(segmentMoves, clipMoves);
  if (dry_) return result_;

  bool anyFollower = false;
  for (const Group& g : followers_) {
    note(g.dir, g.moves);
    anyFollower = anyFollower || !g.moves.empty();
  }
  // As with segments, follower moves are noted and saved before any of them lands.
  if (anyFollower && !saveRecord(path(pendingFile), record_)) {
    log_(QStringLiteral("could not write the rename record; caches and titles follow on the next pass"));
    return result_;
  }
  for (const Group& g : followers_)
    if (land(g.moves, g.dir) < g.moves.size() || holdsTemporaryName(path(g.dir))) followed_ = false;
  finish(ledger, allLanded, persist);
  return result_;
}
}  // namespace

namespace SegmentZones {
PassResult migrate(const QString& root, Ledger& ledger, const QTimeZone& now, double at, bool dryRun,
                   const Persist& persist, const Log& log, const Disk& disk) {
  // A missing persist or log becomes a no-op, so Pass can call them unchecked.
  const Persist store = persist ? persist : [](const Ledger&) {};
  const Log say = log ? log : [](const QString&) {};
  return Pass(root, now, dryRun, say, disk).run(ledger, at, store);
}

bool renameFlags(const QString& root, const QJsonObject& base, const std::vector<Move>& moves, const Log& log,
                 const Disk& disk) {
  QHash<QString, QString> renamed;
  // The first move for each name wins.
  for (const Move& m : moves)
    if (!renamed.contains(m.from)) renamed.insert(m.from, m.to);
  int carried = 0;
  QJsonObject out;
  for (auto it = base.begin(); it != base.end(); ++it) {
    const auto to = renamed.constFind(it.key());
    if (to != renamed.constEnd()) ++carried;
    const QString key = to != renamed.constEnd() ? *to : it.key();
    const QJsonValue there = out.value(key);
    // When either side is not an object, the later key's value replaces the earlier; otherwise
    // fields merge and booleans are ORed: hidden false joined with hidden true gives true.
    if (!there.isObject() || !it.value().isObject()) {
      out.insert(key, it.value());
      continue;
    }
    // Flags joining a recording's own: a true flag stays true.
    QJsonObject joined = there.toObject();
    const QJsonObject add = it.value().toObject();
    for (auto f = add.begin(); f != add.end(); ++f) {
      const QJsonValue old = joined.value(f.key());
      joined.insert(f.key(), old.isBool() && f.value().isBool() ? QJsonValue(old.toBool() || f.value().toBool())
                                                                : f.value());
    }
    out.insert(key, joined);
  }
  // With no key renamed, the flags file on disk stays untouched.
  if (carried == 0) return true;

  const QString flags = join(root, flagsFile);
  // The new content goes to a side file that disk.replace swaps in, so a failed write leaves the
  // flags file as it was; on failure the side file is removed.
  const QString tmp = flags + QStringLiteral(".tzmove.tmp");
  QFile file(tmp);
  const QByteArray bytes = Json::encode(out);
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
                       file.flush();
  file.close();
  if (!written || !disk.replace(tmp, flags)) {
    QFile::remove(tmp);
    log(QStringLiteral("could not carry hidden, pinned and kept flags; the next pass tries again"));
    return false;
  }
  log(QStringLiteral("carried hidden, pinned and kept flags to %1 renamed recording(s)").arg(carried));
  return true;
}
}  // namespace SegmentZones
