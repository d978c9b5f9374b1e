#pragma once
#include "dayrecord/DayLine.h"
#include "dayrecord/RememberNote.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <vector>

// The phrase-matching reader of the Remember pass: commitments and dated
// plans found without a model, and the test of whether such a line reads
// cleanly enough to be a note. Pure; safe on any thread.
namespace KeywordPass {
const QRegularExpression& todo();       // commitments ("I'll", "let me", "follow up", ...)
const QRegularExpression& when();       // times ("tomorrow", "at 3pm", "by Friday", ...)
const QRegularExpression& event();      // things that happen at a time
const QRegularExpression& cancelled();  // plans called off
const QRegularExpression& script();     // phone menus and hold scripts
const QSet<QString>& fillers();

// The text cut to at most 180 characters ("..." ends a cut text).
QString clip(const QString& text);
// At most one item a line, in line order: ("date", text) for a commitment or
// an event with a time, else ("todo", text) for a commitment.
std::vector<RememberItem> extract(const std::vector<DayLine>& lines);
// One clean spoken statement: 4 to 28 words, no question, no cut, no phone
// script, no stutter, at most a quarter fillers.
bool clean(const QString& text);
}  // namespace KeywordPass
