#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class LanguageModel;

// The clean transcript: each spoken passage rewritten by the local language
// model for reading, and kept only when the rewrite changed no fact: the
// same negations, no number the passage did not hold, few new or lost
// words, no newly named person or thing.
namespace ConversationDocs {
const QString& polishInstructions();

// The model's clean version of the passage, untrimmed; nothing without a
// model or when the request fails. Blocks while the model answers.
std::optional<QString> polish(LanguageModel& model, const QString& passage);
bool polishAccepted(const QString& source, const QString& polished);

// Lower-cased words, cut at everything but letters, marks, digits and "'".
QStringList words(const QString& text);
int negations(const QString& text);
// The numbers the text states, in digits or in words; a run of number words
// too large for 64 bits is left out.
QSet<qint64> numbers(const QString& text);
}  // namespace ConversationDocs
