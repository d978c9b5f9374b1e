/*
 * Asks the language model to rewrite a transcript passage for reading, then judges whether the
 * rewrite kept the passage's facts. polish() sends fixed instructions and a one-field schema and
 * returns the "text" field. polishAccepted() compares source and rewrite by length, negation
 * count, stated numbers, new and lost words, and mid-sentence capitals. words() is the tokenizer
 * shared by every check. numbers() reads both digits and English number words through WordRun.
 */
#include "docs/Polish.h"

#include "core/Graphemes.h"
#include "core/Json.h"
#include "dayrecord/RememberModel.h"
#include "docs/Schema.h"
#include "platform/model/LanguageModel.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <string>

namespace ConversationDocs {
namespace {
const QSet<QString>& negators() {
  static const QSet<QString> set{"not", "no", "never", "nothing", "none", "nobody", "neither", "nor", "cannot"};
  return set;
}

const QHash<QString, qint64>& small() {
  static const QHash<QString, qint64> table{
      {"zero", 0},      {"one", 1},        {"two", 2},       {"three", 3},     {"four", 4},      {"five", 5},
      {"six", 6},       {"seven", 7},      {"eight", 8},     {"nine", 9},      {"ten", 10},      {"eleven", 11},
      {"twelve", 12},   {"thirteen", 13},  {"fourteen", 14}, {"fifteen", 15},  {"sixteen", 16},  {"seventeen", 17},
      {"eighteen", 18}, {"nineteen", 19},  {"twenty", 20},   {"thirty", 30},   {"forty", 40},    {"fifty", 50},
      {"sixty", 60},    {"seventy", 70},   {"eighty", 80},   {"ninety", 90}};
  return table;
}

const QHash<QString, qint64>& scale() {
  static const QHash<QString, qint64> table{
      {"hundred", 100}, {"thousand", 1000}, {"million", 1000000}, {"billion", 1000000000}};
  return table;
}

const QSet<QString>& moneyWords() {
  static const QSet<QString> set{"dollar", "dollars", "percent", "bucks", "grand"};
  return set;
}

bool wordChar(char32_t c) {
  // The apostrophe counts as a word character, so "don't" stays one word and negations() can see
  // its "n't".
  if (c == U'\'') return true;
  const QChar::Category cat = QChar::category(c);
  return QChar::isLetterOrNumber(c) || cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
         cat == QChar::Mark_Enclosing;
}

// Used for trimming, where a quote mark at either end is dropped: "'Anna'," trims to "anna".
bool alphanumeric(char32_t c) { return c != U'\'' && wordChar(c); }

// The token without what is neither letter, mark nor digit at either end.
QString trimmedToWord(const QString& token) {
  const QList<uint> points = token.toUcs4();
  qsizetype begin = 0, end = points.size();
  while (begin < end && !alphanumeric(points[begin])) ++begin;
  while (end > begin && !alphanumeric(points[end - 1])) --end;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + begin, end - begin);
}

bool startsUpper(const QString& token) {
  // Two UTF-16 units are enough to decode a first character that is a surrogate pair.
  const QList<uint> points = token.left(2).toUcs4();
  return !points.isEmpty() && QChar::isUpper(points.first());
}

std::optional<qint64> asciiNumber(const QString& word) {
  // Only ASCII digits count; other digits that words() keeps as letters-or-numbers are not read as
  // numbers.
  for (const QChar c : word)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  bool ok = false;
  const qint64 n = word.toLongLong(&ok);
  // A digit run too long for 64 bits fails toLongLong and is left out.
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A run of number words, added up with every step checked: one that would
// leave 64 bits states no number we could compare.
class WordRun {
 public:
  // A run opens only with a small number word; a scale word alone never starts one.
  bool open() const { return open_; }
  void add(qint64 v) {
    // Once an overflow clears fine_, later steps are skipped and end() records nothing. For "two
    // thousand three hundred": add 2, carry 1000 makes total 2000, add 3, times 100 makes current
    // 300, and end gives 2300.
    fine_ = fine_ && !__builtin_add_overflow(current_, v, &current_);
    open_ = true;
  }
  void times(qint64 v) { fine_ = fine_ && !__builtin_mul_overflow(current_, v, &current_); }
  void carry(qint64 v) {
    qint64 part = 0;
    fine_ = fine_ && !__builtin_mul_overflow(current_, v, &part) && !__builtin_add_overflow(total_, part, &total_);
    current_ = 0;
  }
  void end(QSet<qint64>& into) {
    qint64 sum = 0;
    if (fine_ && !__builtin_add_overflow(total_, current_, &sum)) into.insert(sum);
    *this = WordRun();
  }

 private:
  qint64 total_ = 0;
  qint64 current_ = 0;
  bool open_ = false;
  bool fine_ = true;
};

// 40% of the count, never less than 0.4, so one or zero words allow none. With 10 words, up to 4
// may differ.
double share(qsizetype count) { return 0.4 * static_cast<double>(std::max<qsizetype>(1, count)); }
}  // namespace

const QString& polishInstructions() {
  static const QString text = QStringLiteral(
      "You clean up a passage of spoken transcript so it reads well. Fix grammar and punctuation, remove false starts "
      "and filler, and join broken sentences. Keep the speaker's own words and meaning, every name, number and date, "
      "and every \"not\" or \"no\". Never add anything that was not said. Return only the cleaned passage.");
  return text;
}

std::optional<QString> polish(LanguageModel& model, const QString& passage) {
  // Without an available model no request is made.
  if (!RememberModel::isAvailable(model)) return std::nullopt;
  static const QJsonObject schema =
      Schema::record({{"text", Schema::property("string", "The same passage, cleaned up for reading")}});
  const ModelReply reply = model.respond({polishInstructions(), passage, QStringLiteral("Polished"), schema});
  if (!reply.json) return std::nullopt;
  // Unparsable JSON becomes an empty object, whose missing "text" leads to nothing below.
  const QJsonValue text = Json::decodeObject(reply.json->toUtf8()).value_or(QJsonObject()).value(QStringLiteral("text"));
  if (!text.isString()) return std::nullopt;
  return text.toString();
}

QStringList words(const QString& text) {
  QStringList out;
  std::u32string current;
  // Lower-casing first makes every later comparison case-insensitive.
  for (const uint c : text.toLower().toUcs4()) {
    if (wordChar(c)) {
      current += static_cast<char32_t>(c);
    } else if (!current.empty()) {
      out << QString::fromUcs4(current.data(), static_cast<qsizetype>(current.size()));
      current.clear();
    }
  }
  if (!current.empty()) out << QString::fromUcs4(current.data(), static_cast<qsizetype>(current.size()));
  return out;
}

int negations(const QString& text) {
  int n = 0;
  for (const QString& w : words(text))
    if (negators().contains(w) || w.endsWith(QStringLiteral("n't"))) ++n;
  return n;
}

QSet<qint64> numbers(const QString& text) {
  // A comma between a digit and three digits is a thousands separator: "1,000" reads as 1000.
  static const QRegularExpression groupComma(QStringLiteral("(?<=\\d),(?=\\d{3})"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  QString plain = text;
  plain.remove(groupComma);
  QSet<qint64> out;
  WordRun run;
  for (const QString& w : words(plain)) {
    // A digit word is recorded, then misses both tables; if a run is open it ends it. "five 6"
    // gives 5 and 6.
    if (const auto n = asciiNumber(w)) out.insert(*n);
    if (const auto v = small().constFind(w); v != small().cend()) {
      run.add(*v);
    } else if (!run.open()) {
      continue;
    } else if (w == QLatin1String("hundred")) {
      run.times(100);
    } else if (const auto s = scale().constFind(w); s != scale().cend()) {
      run.carry(*s);
    } else if (w != QLatin1String("and")) {
      run.end(out);
    }
  }
  if (run.open()) run.end(out);
  return out;
}

bool polishAccepted(const QString& source, const QString& polished) {
  const QString p = polished.trimmed();
  if (p.isEmpty()) return false;
  // The rewrite may be at most twice the source plus 40 graphemes: a 30-grapheme source allows
  // 100.
  if (Graphemes::count(p) > 2 * Graphemes::count(source) + 40) return false;
  // The counts must match exactly, so a dropped or added negation rejects the rewrite.
  if (negations(p) != negations(source)) return false;
  const QSet<qint64> said = numbers(source);
  // Every number in the rewrite must be in the source; numbers the rewrite drops are allowed.
  for (const qint64 n : numbers(p))
    if (!said.contains(n)) return false;

  const QStringList sourceList = words(source);
  const QSet<QString> sourceWords(sourceList.begin(), sourceList.end());
  const QStringList polishList = words(p);
  const QSet<QString> polishWords(polishList.begin(), polishList.end());
  qsizetype added = 0;
  // Repeated new words count each time.
  for (const QString& w : polishList)
    if (!sourceWords.contains(w)) ++added;
  if (static_cast<double>(added) > share(polishList.size())) return false;

  qsizetype content = 0, lost = 0;
  for (const QString& w : sourceWords) {
    // Content words have at least four graphemes and are not number or money words, so "twenty
    // dollars" becoming "$20" loses nothing.
    if (Graphemes::count(w) < 4 || small().contains(w) || scale().contains(w) || moneyWords().contains(w)) continue;
    ++content;
    if (!polishWords.contains(w)) ++lost;
  }
  if (static_cast<double>(lost) > share(content)) return false;

  // Splitting only at spaces keeps punctuation on its token, which the sentence-end test on the
  // previous token relies on.
  const QStringList tokens = p.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // The first token is skipped because it starts a sentence anyway.
  for (qsizetype i = 1; i < tokens.size(); ++i) {
    const QString& token = tokens[i];
    if (!startsUpper(token)) continue;
    const QString& before = tokens[i - 1];
    if (before.endsWith(QLatin1Char('.')) || before.endsWith(QLatin1Char('!')) || before.endsWith(QLatin1Char('?')) ||
        before.endsWith(QLatin1Char(':')))
      continue;
    // "I" and its contractions are always capitalised.
    if (token == QLatin1String("I") || token.startsWith(QStringLiteral("I'"))) continue;
    const QString name = trimmedToWord(token.toLower());
    // A capitalised word mid-sentence must appear in the source, case-insensitively; a token with
    // no letters or digits passes.
    if (!name.isEmpty() && !sourceWords.contains(name)) return false;
  }
  return true;
}
}  // namespace ConversationDocs
