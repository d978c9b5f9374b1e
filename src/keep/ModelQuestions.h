#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>

class LanguageModel;

// One greedy question to the local model, each a fresh request that sees no
// other. Used by the keep/scrub review and the heated-notes filter only.
namespace KeepScrub::Ask {
// The answer object when it follows the schema; otherwise nothing, with the
// reason in `error`.
std::optional<QJsonObject> guided(LanguageModel& model, const QString& instructions, const QString& prompt,
                                  const QString& schemaName, const QJsonObject& schema, QString* error = nullptr);
// The answer's text, or nothing when the question failed.
std::optional<QString> text(LanguageModel& model, const QString& instructions, const QString& prompt);
// Spaces and tabs trimmed from both ends (newlines stay).
QString blanksTrimmed(const QString& text);
// A string property of a schema: type and description.
QJsonObject property(const char* type, const char* description);
// An object schema whose properties are all required and no others allowed.
QJsonObject object(const QJsonObject& properties);
}  // namespace KeepScrub::Ask
