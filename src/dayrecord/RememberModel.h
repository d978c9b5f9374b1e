#pragma once
#include "dayrecord/RememberNote.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class LanguageModel;

// What the language model finds worth remembering in one batch of the
// day's transcript. Stateless: each read is a fresh request. Blocks while
// the model answers, so it runs off the main thread.
namespace RememberModel {
constexpr int promptBudgetChars = 8500;  // batch plus already-noted text in one request
constexpr int maxDepth = 3;              // a batch is halved at most this deep
constexpr int leastItemChars = 4;
const QSet<QString>& kinds();  // todo, promise, date, person, idea, decision

QString instructions(const QString& owner);
QJsonObject schema();  // RememberItems: at most 10 items of {kind, text}
bool isAvailable(LanguageModel& model);

// The model's items after filtering, or nothing when it is unavailable or
// declined (the keyword pass stands in then). An empty list is an answer.
std::optional<std::vector<RememberItem>> extract(LanguageModel& model, const QString& transcript,
                                                 const QStringList& alreadyNoted,
                                                 const QString& owner = QStringLiteral("the person"), int depth = 0);
// Reads the batch text in two halves, the second told of the first's items.
std::optional<std::vector<RememberItem>> halves(LanguageModel& model, const QString& transcript,
                                                const QStringList& alreadyNoted, const QString& owner, int depth);
}  // namespace RememberModel
