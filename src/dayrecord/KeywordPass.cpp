/*
 * Finds things to remember in transcript lines by phrase matching, and judges whether a line reads
 * as one clean spoken statement. Each pattern accessor builds its expression once, on first use,
 * and then returns that same object. extract runs the commitment, event, cancelled and time
 * patterns over each line's full text and clips only what it keeps. clean trims the text, rejects
 * cuts, questions and script matches, then splits it into words and checks length, stutter and
 * filler share.
 */
#include "dayrecord/KeywordPass.h"

namespace {
QRegularExpression rule(const char* pattern) {
  QRegularExpression re(QString::fromUtf8(pattern),
                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  re.optimize();
  return re;
}
}  // namespace

namespace KeywordPass {
const QRegularExpression& todo() {
  static const QRegularExpression re = rule(
      "\\b(i'll|i will|we'll|we will|let me|remind me|don't forget|do not forget|i need to|we need to|i have to|"
      "follow up|send (you|it|over|that)|call (you|him|her|them) back|get back to)\\b");
  return re;
}

const QRegularExpression& when() {
  static const QRegularExpression re = rule(
      "\\b(tomorrow|tonight|next (week|month|monday|tuesday|wednesday|thursday|friday|saturday|sunday)|"
      "on (monday|tuesday|wednesday|thursday|friday|saturday|sunday)|at [0-9]{1,2}(:[0-9]{2})? ?(am|pm)|"
      "by (monday|tuesday|wednesday|thursday|friday|end of (the )?(day|week|month)))\\b");
  return re;
}

const QRegularExpression& event() {
  static const QRegularExpression re = rule(
      "\\b(meet|meeting|call|appointment|due|deadline|dinner|lunch|breakfast|brunch|coffee|drinks|flight|fly|flying|"
      "train|hotel|trip|visit|pick (it |them |him |her )?up|drop (it )?off|deliver|ship|launch|review|interview|class|"
      "party|reservation|dentist|doctor|remind|book|schedule|standup|stand-up|sync|demo|1:1|one on one|session|"
      "concert|game|show|presentation|present|haircut|checkup|check-in)\\b");
  return re;
}

const QRegularExpression& cancelled() {
  static const QRegularExpression re =
      rule("\\b(cancel(l?ed|ing)?|called off|not going|no longer|postponed|moved it|isn't happening|is off)\\b");
  return re;
}

const QRegularExpression& script() {
  // No closing boundary: "para espa" also opens a longer word.
  static const QRegularExpression re =
      rule("\\b(put you on hold|on a brief hold|your name and|how can i help|thank you for calling|"
           "this call (may|is) (be )?recorded|press [0-9]|para espa)");
  return re;
}

const QSet<QString>& fillers() {
  static const QSet<QString> words{
      QStringLiteral("um"),   QStringLiteral("uh"),   QStringLiteral("like"),  QStringLiteral("okay"),
      QStringLiteral("ok"),   QStringLiteral("so"),   QStringLiteral("yeah"),  QStringLiteral("mean"),
      QStringLiteral("kind"), QStringLiteral("sort"), QStringLiteral("just"),  QStringLiteral("right"),
      QStringLiteral("well"), QStringLiteral("oh"),   QStringLiteral("you"),   QStringLiteral("know")};
  return words;
}

QString clip(const QString& text) {
  // Texts of 181 characters or more are cut to 177 plus "...", so a 200-character line comes back
  // 180 long and a 180-character line comes back whole.
  if (text.size() < 181) return text;
  return text.left(177) + QStringLiteral("...");
}

std::vector<RememberItem> extract(const std::vector<DayLine>& lines) {
  std::vector<RememberItem> items;
  for (const DayLine& line : lines) {
    const QString& text = line.text;  // matched whole; only the item text is cut
    const bool commitment = todo().match(text).hasMatch();
    const bool plan = commitment || event().match(text).hasMatch();
    if (plan && !cancelled().match(text).hasMatch() && when().match(text).hasMatch())
      items.push_back({QStringLiteral("date"), clip(text)});
    else if (commitment)
      items.push_back({QStringLiteral("todo"), clip(text)});
  }
  return items;
}

bool clean(const QString& raw) {
  const QString text = raw.trimmed();
  // A cut ("..." or the single ellipsis character) or a trailing question mark rejects the text
  // before any word is split.
  if (text.contains(QLatin1String("...")) || text.contains(QChar(0x2026)) || text.endsWith(QLatin1Char('?')))
    return false;
  if (script().match(text).hasMatch()) return false;

  static const QRegularExpression separator(QStringLiteral("[^\\p{L}\\p{Nd}']+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
  // Apostrophes stay inside words, so "don't" is one word. Every other run of characters that are
  // not letters or digits splits.
  const QStringList words = text.toLower().split(separator, Qt::SkipEmptyParts);
  const qsizetype n = words.size();
  if (n < 4 || n > 28) return false;
  for (qsizetype i = 1; i < n; ++i)
    if (words[i] == words[i - 1]) return false;
  for (qsizetype i = 3; i < n; ++i)
    if (words[i] == words[i - 2] && words[i - 1] == words[i - 3]) return false;  // "call him call him"
  qsizetype filler = 0;
  for (const QString& w : words)
    if (fillers().contains(w)) ++filler;
  // At most a quarter of the words may be fillers: with 8 words, 2 fillers pass (8 <= 8) and 3
  // fail (12 > 8).
  return filler * 4 <= n;
}
}  // namespace KeywordPass
