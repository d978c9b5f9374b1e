#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// The decision on one conversation before its day's raw record expires:
// keep it whole, keep it without its risky lines, drop it, or hold it for
// the owner (leaning one way for when the review time runs out), and the
// rule pass that makes that decision from word counts, work words, media
// tells and the lines that are a risk to keep. Pure; any thread.
namespace KeepScrub {
struct Line {
  QString who;  // the speaker's label as the caller gives it; empty for note lines
  QString text;

  QJsonObject toJson() const;
  static std::optional<Line> fromJson(const QJsonObject& object);  // both keys required
  bool operator==(const Line&) const = default;
};

enum class Verdict { keep, keep_scrubbed, drop, unsure };
QString name(Verdict verdict);
// Only the four names decode.
std::optional<Verdict> verdictNamed(const QString& name);

struct Judgment {
  Verdict verdict = Verdict::drop;
  Verdict lean = Verdict::drop;  // the verdict an unsure conversation takes when its review time runs out
  QString kind;                  // "noise", "chatter", "media", "work", "personal", or the model's own
  QString reason;                // later steps extend it with "; …"
  std::vector<int> privateLines;  // indices of lines not to keep, ascending, once each
  int confidence = 0;            // 0 to 100
  QString by;                    // "rules" or "model"

  // The seven keys in this order, compact.
  QByteArray encode() const;
  // All seven keys required.
  static std::optional<Judgment> fromJson(const QJsonObject& object);
  bool operator==(const Judgment&) const = default;
};

// A line's words: its text split on spaces (tabs and newlines do not split).
QStringList words(const QString& text);

const QStringList& workWords();
const QStringList& actionPhrases();

// Work words (starting a word) and action phrases per 100 words of the texts.
double workScore(const QStringList& texts);

struct Fragments {
  double share = 1;  // lines of fewer than 4 words
  int words = 0;
  double full = 0;  // lines of more than 7 words
};
Fragments fragments(const std::vector<Line>& lines);
// Short lines, few full ones, hardly any work: talk with nothing to keep.
bool isChatter(const std::vector<Line>& lines, double work);
// Line index to the label of the first risk pattern its text matches
// ("credential", "admission").
std::map<int, QString> ruleRisk(const std::vector<Line>& lines);
// Per media-tell label, the number of lines that show it.
std::map<QString, int> tells(const std::vector<Line>& lines);
// The rule judgment. Confidential spans are applied afterwards, so the flag
// changes nothing here.
Judgment rules(const std::vector<Line>& lines, bool confidential);
}  // namespace KeepScrub
