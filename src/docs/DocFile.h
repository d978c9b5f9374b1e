#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A conversation's document: Transcripts/Docs/<key>.json, its meeting notes,
// who wrote them, the clean versions of its passages and what was already
// asked for. The document engine plans each build; the build keeps the file.
namespace ConversationDocs {
// "conv-<day>-<whole start seconds>": the start is cut, never rounded.
QString key(const QString& day, double start);
// The seconds after the key's last "-", or nothing when they are no number.
std::optional<double> startOf(const QString& key);
// A key as the record makes them; anything else may name a path outside it.
bool isKey(const QString& key);
// <root>/Transcripts/Docs/<key>.json
QString docPath(const QString& root, const QString& key);

constexpr const char* onDeviceModel = "Apple on-device";  // a stored format value, compared by the keeper
constexpr int refusedKept = 2000;

// The document; a missing, unreadable or malformed file reads as {}.
QJsonObject read(const QString& path);
// Sets "key", "built" and (when absent) "model", then writes the document
// compact with sorted keys, atomically (0600), after making its folder. A
// file standing there that is no document is first kept as <path>.bad, so
// whatever its other writer put in it is not lost. Write failures are not
// reported: the build goes on with the document it holds. False only when
// the document could not be encoded, in which case nothing was written.
bool save(const QString& path, const QString& key, QJsonObject& doc, double now);

// A citation: an integer line number in [first, max(first, last)], else null.
QJsonValue lineOf(const QJsonValue& value, int first, int last);

struct PolishItem {
  QString hash;
  QString text;
};

// The document engine's plan answer, each key with its default when absent
// or of another type.
struct Plan {
  bool ok = false;
  std::optional<QString> docsPath;
  bool kept = false;
  QStringList numbered;
  bool notesNeeded = false;
  int firstLine = 0;
  int lastLine = 0;
  double from = 0;
  double to = 0;
  QString reference;
  bool upgrade = false;
  std::optional<QString> textHash;
  // In transcript order; an item without a string "hash" and "text" is
  // nothing, but keeps its place (the build counts it).
  std::vector<std::optional<PolishItem>> polishTodo;

  bool usable() const { return ok && docsPath.has_value(); }
  static Plan of(const QJsonObject& answer);
};

// New notes and who wrote them; "notes_hash" follows the plan's text hash
// and goes when the plan has none.
void putNotes(QJsonObject& doc, const QJsonObject& notes, const QString& model, const Plan& plan);

// The clean passages and the refused ones; a value of another shape reads
// as empty and is written back in this form.
struct PolishState {
  QMap<QString, QString> polish;
  QStringList refused;  // oldest first

  static PolishState of(const QJsonObject& doc);
  // Only the latest `refusedKept` refused hashes go back.
  void putInto(QJsonObject& doc) const;
};
}  // namespace ConversationDocs
