#pragma once
#include <QString>
#include <QStringList>
#include <map>

// The names the owner gave to voices of a day, by where they were heard
// ("<segment file name>/<speaker id>"): <root>/Transcripts/<day>.voices.json.
namespace DayGraph {
QString namesPath(const QString& root, const QString& day);
// Empty when the file is missing or unreadable.
std::map<QString, QString> givenNames(const QString& root, const QString& day);
// The file's form: one key per line, two-space indent, " : ", sorted keys,
// "/" written as "\/".
QByteArray givenNamesBytes(const std::map<QString, QString>& names);
// Gives `name` to every source; false when there is none or the file could
// not be replaced. Saves run one at a time, so two namings of the same day
// never lose one another's names.
bool saveGivenName(const QString& name, const QStringList& srcs, const QString& day, const QString& root);
}  // namespace DayGraph
