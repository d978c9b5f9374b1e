#pragma once
#include "keep/KeepScrub.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class LanguageModel;

// The full judgment of one conversation: the rule pass and, when the local
// language model answers, its keep-or-drop read, its list of risky lines per
// window of 40 and a check of each listed line, reconciled with the rules
// and finished under confidential spans. Every question is greedy, asked on
// the caller's thread one after another, and never leaves this computer.
namespace KeepScrub {
// Whom the questions name: the owner's first name and the family's, from the
// owner's settings. No name is built in; empty parts are left out of the texts.
struct People {
  QString owner;       // first name; empty when none is known
  QStringList family;  // first names

  // The first word of the first owner name and of each family name.
  static People from(const QStringList& ownerNames, const QStringList& familyNames);
};

// The keep-or-drop read as a plain-text answer gives it.
struct Read {
  QString kind;
  bool keep = false;
  int sure = 0;
  QString why;
  bool operator==(const Read&) const = default;
};

QString instructions(const People& people);
const QString& readFormat();
QString privateInstructions(const People& people);
const QString& removeFormat();
const QString& lineInstructions();
const QJsonObject& readSchema();
const QJsonObject& privateSchema();
const QJsonObject& lineSchema();

// Nothing when the text gives no keep-or-drop answer (a refusal is none).
std::optional<Read> parseRead(const QString& text);
// The numbers after the first "REMOVE:" on its line, duplicates kept.
std::vector<int> parseRemove(const QString& text);
// "<i + 1>. <who>: <text>" for the lines [from, to), as many as fit the
// budget of user-perceived characters (one more per line for its newline).
QString numbered(const std::vector<Line>& lines, int from, int to, int budget);
// All numbered lines when they fit; otherwise the start of each fifth within
// a fifth of the budget, "..." between them.
QString spread(const std::vector<Line>& lines, int budget);

// Whether a line is the owner's: spoken as "You" (how day files label the
// owner's microphone) or by a speaker whose label starts with the owner's
// name as a whole word, case aside.
bool spokenByOwner(const QString& who, const QString& owner);
// Under a confidential span only the owner's words stay; the verdict then
// follows the private lines (more than half private is no longer a keep).
Judgment finish(Judgment judgment, const std::vector<Line>& lines, bool confidential, const QString& owner,
                bool keepLean);

// Never fails: without a model, or when it gives no usable read, the rules
// decide. `model` may be null.
Judgment judge(const std::vector<Line>& lines, bool confidential, const People& people, LanguageModel* model);
}  // namespace KeepScrub
