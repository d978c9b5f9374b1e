#pragma once
#include <QString>
#include <QTimeZone>
#include <optional>

// The names of recording files. The encoder names each segment by its local
// start with the zone's offset ("2026-11-01_01-00-00-0400.aac"); files from
// before the offset was written carry the 19-character stamp alone
// ("2026-11-01_01-00-00.aac"), which says nothing of its zone. Pure functions,
// safe on any thread.
namespace SegmentZones {
// A fixed zone at UTC.
const QTimeZone& utc();

// "yyyy-MM-dd_HH-mm-ss" of the instant (floored to the second) in the zone.
QString stamp(double t, const QTimeZone& zone);
// The instant a stamp names in the zone. In a repeated hour the first pass is
// taken; a wall time skipped by a spring-forward reads as the same distance
// past the jump. Nothing when the text is not a stamp.
std::optional<double> moment(const QString& stamp, const QTimeZone& zone);
// The 24-character stem: the stamp, then the zone's offset at that instant.
QString offsetStamp(double t, const QTimeZone& zone);

struct Split {
  QString stamp;
  QString suffix;  // begins with "."
};
struct SplitOffset {
  QString stem;
  double t = 0;  // the exact instant
  QString suffix;  // empty or beginning with "."
};
struct SplitAny {
  QString stem;
  QString suffix;
};

// An older-form name (stamp without offset), nothing for anything else.
std::optional<Split> split(const QString& name);
// An offset-form name, nothing for anything else.
std::optional<SplitOffset> splitOffset(const QString& name);
std::optional<SplitAny> splitAny(const QString& name);
// The offset (seconds east of UTC) an older-form name was written in, judged
// from the file's birth time; nothing when no quarter-hour offset fits.
std::optional<int> writtenOffset(const QString& name, double birth);

// Zones by identifier. Fixed offsets are named "GMT+0300" (and "GMT" for
// UTC), a form this Qt does not look up itself, so it is read here.
std::optional<QTimeZone> zoneNamed(const QString& id);
QString zoneId(const QTimeZone& zone);
QString fixedOffsetId(int secondsEastOfUtc);

// The recordings' files as the ledger and the rename plan see them.
struct File {
  QString name;        // within its folder
  double birth = 0;    // creation time, seconds since 1970
};
struct Move {
  QString from;
  QString to;
  bool operator==(const Move&) const = default;
};
}  // namespace SegmentZones
