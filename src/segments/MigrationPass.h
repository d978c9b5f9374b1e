#pragma once
#include "segments/RenamePlan.h"
#include "segments/ZoneDisk.h"

#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <utility>
#include <vector>

// The pass that renames the recordings folder's files after a zone change,
// so every name reads true in the current zone, and carries along what is
// keyed by those names: caches, titles and the hidden, pinned and kept flags.
// Synchronous; two passes over one folder must not run at once.
namespace SegmentZones {
inline const QString flagsFile = QStringLiteral(".meta/conversation_meta.json");

struct PassResult {
  // (the folder's full path, the move): segments and clips that landed,
  // then the caches and titles of this pass (a dry pass: what it planned).
  std::vector<std::pair<QString, Move>> moves;
  int skipped = 0;  // files whose new name was taken and that keep their names
};

using Persist = std::function<void(const Ledger&)>;

// ledger: the stored ledger in, the ledger to keep out. A real pass stores
// its working ledger through `persist` before it renames anything, and the
// current zone alone once everything was dated and has landed.
PassResult migrate(const QString& root, Ledger& ledger, const QTimeZone& now, double at, bool dryRun,
                   const Persist& persist, const Log& log, const Disk& disk = Disk::real());

// Rewrites the flags file from `base` (the copy from before the first
// change), moving each renamed recording's flags to its new name.
bool renameFlags(const QString& root, const QJsonObject& base, const std::vector<Move>& moves, const Log& log,
                 const Disk& disk = Disk::real());
}  // namespace SegmentZones
