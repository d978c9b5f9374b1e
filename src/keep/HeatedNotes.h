#pragma once
#include "keep/KeepScrub.h"
#include "keep/KeepScrubReview.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <set>
#include <vector>

class LanguageModel;

// What a kept conversation leaves on disk: lasting notes hold facts, plans,
// decisions and action items, never a record of who was angry at whom; the
// kept transcript page leaves its private lines out.
namespace KeepScrub {
// Heated or overly personal words. "attacked <name>" names the owner and the
// family from `people` (escaped); without names only her, him and me.
QRegularExpression heatedPattern(const People& people);
// Words of business: a business line is never left out for heat.
const QRegularExpression& businessPattern();
const QStringList& personalNoteKinds();
inline constexpr double argumentShare = 0.15;
const QString& noteInstructions();
const QString& kindInstructions();
const QJsonObject& noteSchema();
const QJsonObject& noteKindSchema();

// The 0-based indices of the note lines to leave out: risk lines, heated
// lines that are not about business, those the model reads as heated, and,
// when the notes read as an argument, those it sorts into a personal kind.
// A failed question leaves its line in. `model` may be null.
std::set<int> heatedNotes(const QStringList& notes, const People& people, LanguageModel* model);

// The Markdown page of a kept transcript, private lines left out.
QString render(const QString& title, const QString& when, const std::vector<Line>& lines, const Judgment& judgment);
}  // namespace KeepScrub
