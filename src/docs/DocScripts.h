#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The two outside scripts a document build reaches, each run synchronously
// as /usr/bin/python3 <engine>/<script> with a time limit: a hung script
// would otherwise hold every later build.
namespace ConversationDocs {
constexpr double docScriptLimit = 300;     // conversation_doc.py
constexpr double notesScriptLimit = 900;   // local_notes.py: a local model writing notes

struct LocalNotes {
  QJsonObject notes;  // citations checked against the numbered lines
  QString model;
};

// The local notes script's notes for the numbered lines, or nothing: no
// lines, `QUILLON_APPLE_NOTES` set (to anything, even ""), a script that
// fails, refuses, answers no JSON object or outlives its limit.
std::optional<LocalNotes> localNotes(const QString& engine, const QStringList& numbered, int first, int last,
                                     const QString& reference, double timeLimit = notesScriptLimit);

// The document engine's answer in the mode the arguments name; {} for every failure.
QJsonObject python(const QString& engine, const QStringList& args, double timeLimit = docScriptLimit);
}  // namespace ConversationDocs
