#pragma once
#include "segments/ZoneLedger.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <vector>

// Which file of a folder gets which name so that every name reads true in
// the current zone. Pure: the same files, ledger and zone give the same plan.
namespace SegmentZones {
enum class Kind {
  rolling,  // the encoder's segments: an older-form name is dated by its own birth
  clip,     // kept clips, cut some time after the moment they start
  cache,    // per-recording caches named by the recording's stem
};

struct Plan {
  std::vector<Move> moves;  // in the order of the files; all can land together
  QStringList skipped;      // renames given up because the new name is taken
};

// linked: for caches, each recording's stem before this pass mapped to its
// stem after it. hold: names that stay as they are (they still block).
Plan plan(const std::vector<File>& files, Kind kind, const Ledger& ledger, const QTimeZone& zone,
          const QHash<QString, QString>& linked = {}, const QSet<QString>& hold = {});

struct TitlePlan {
  std::vector<Move> moves;
  QStringList aside;  // titles standing on a name a moving title needs
};
// Titles are "<recording file name>.json"; each follows its own recording.
TitlePlan titleMoves(const QStringList& names, const QHash<QString, QString>& fileMoves,
                     const QSet<QString>& hold = {});
}  // namespace SegmentZones
