#pragma once
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class LanguageModel;

// Meeting notes written by the local language model: partial notes of each
// chunk of the numbered lines, merged four at a time until one set remains.
// Nothing the model writes stays unless it holds to the transcript: every
// citation names a numbered line, every owner is named in the talk.
namespace ConversationDocs {
constexpr int lineChars = 600;     // a longer line reaches the model cut
constexpr int chunkChars = 5501;   // a chunk closes before it reaches this
constexpr int mergeChars = 7000;   // a merge prompt is cut here
constexpr int mergeGroup = 4;

const QString& notesInstructions();
const QString& mergeInstructions();
const QJsonObject& draftSchema();  // JSON Schema of one set of notes ("Draft")

struct Bullet {
  QString text;
  qint64 line = 0;
};
struct Section {
  QString heading;
  std::vector<Bullet> bullets;
};
struct Step {
  QString action;
  QString owner;
  QString detail;
  qint64 line = 0;
};
// One set of notes as the model wrote it: a chunk's, a merge's or the last.
struct Draft {
  std::vector<Section> sections;
  std::vector<Step> nextSteps;
  QStringList decisions;
  // Nothing when a property is missing or of another type.
  static std::optional<Draft> decode(const QString& json);
};

// The lines (each cut to `lineChars`, each ending in a newline) in order,
// gathered into chunks that stay under `chunkChars`.
QStringList chunks(const QStringList& lines);
// The plain-text form a merge prompt carries (no detail, no tidying).
QString render(const Draft& draft);
// The notes object {"sections", "next_steps", "decisions"}: empty texts
// dropped, the rest tidied, citations checked, owners kept only when named.
QJsonObject finished(const Draft& draft, int first, int last, const QString& said, const QSet<QString>& speakers);
// The owner as written (trimmed) when its first word begins a speaker's
// name or occurs in the talk; else "".
QString ownerNamed(const QString& owner, const QString& said, const QSet<QString>& speakers);
// A note as the point itself: no line citations, no "Voice E said that".
QString tidy(const QString& text);

// The notes of the numbered lines, or nothing: no model, no lines, or no
// chunk answered. Blocks while the model answers; never the main thread.
std::optional<QJsonObject> notes(LanguageModel& model, const QStringList& lines, int first, int last,
                                 const QString& said, const QSet<QString>& speakers);
}  // namespace ConversationDocs
