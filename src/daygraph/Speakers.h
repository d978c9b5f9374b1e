#pragma once
#include "daygraph/Context.h"
#include "daygraph/Turns.h"
#include "dayrecord/DayLine.h"
#include "dayrecord/DayMemory.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Who spoke each line of the day, once its speaker turns exist, and the
// pass that writes that back through the day record.
namespace DayGraph {
// Whether a label names the owner: one of the owner names, ignoring case
// and spacing, or its first word alone when no full name of the owner
// begins with that word. A voice label is never the owner.
bool isOwner(const QString& label, const QStringList& owners);

struct LineSpan {
  DayLine line;
  double start = 0;
};
// The lines by time, each from its estimated start (0.4 s a word, 1.5 s to
// 12 s, never before the line before it ended).
std::vector<LineSpan> spans(std::vector<DayLine> lines);

// The line's new speaker, or nothing when it keeps its own. Only room lines
// and voice letters change freely; the owner's own lines give way only to a
// named voice that clearly holds them; any other label is never touched.
std::optional<QString> resolve(const std::optional<QString>& who, double start, double end,
                               const std::vector<Turn>& turns, const QStringList& owners);

using Change = DayMemory::Relabel;
std::vector<Change> backfill(const std::vector<DayLine>& lines, const std::vector<Turn>& turns,
                             const QStringList& owners, double before);
// Lines that carry one of `names` and were spoken by another voice go to it.
std::vector<Change> relabel(const std::vector<DayLine>& lines, const std::vector<Turn>& turns,
                            const QStringList& owners, const QSet<QString>& names);

// Resolves the day's lines stamped before `before` against its closed
// segments' turns and hands the changes to `apply` on the main thread.
// Blocks while segments are diarized; never on the main thread. Answers
// the number of changes.
int backfillDay(const QString& day, const QString& root, const Context& context, bool cachedOnly, double before,
                std::function<void(std::vector<Change>)> apply);
}  // namespace DayGraph
