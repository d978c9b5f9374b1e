// The rules that shape Remember items into notes: the owner's own voice,
// what is worth keeping, repeats, the merge of the model's and the keyword
// pass's items, and the batch text the model reads. All pure.
#include "dayrecord/DayMemory.h"
#include "dayrecord/KeywordPass.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
// Case-insensitive and Unicode-aware, so case folding and \b also work on letters outside ASCII.
constexpr QRegularExpression::PatternOptions caseless =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

QSet<QString> wordSet(std::initializer_list<const char*> words) {
  QSet<QString> set;
  for (const char* w : words) set.insert(QString::fromLatin1(w));
  return set;
}

// Any character with the Unicode number property counts, so "3pm" and "5" both hold a number.
bool hasNumber(const QString& word) {
  return std::any_of(word.begin(), word.end(), [](QChar c) { return c.isNumber(); });
}

// Lower-cased words of a note for the repeat test: runs of letters, digits
// and apostrophes longer than two characters (or holding a number), skip
// words and the owner's names left out.
QSet<QString> noteWords(const QString& text, const QSet<QString>& skip) {
  // Anything other than a letter, a number or an apostrophe splits words, so "don't" stays one
  // word and can match the negation list.
  static const QRegularExpression separator(QStringLiteral("[^\\p{L}\\p{N}']+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
  QSet<QString> words;
  // The text is lower-cased before splitting. With the names as skip words, "Call N at 5 about the
  // lease" gives {call, 5, lease}: "at" is too short, "about" and "the" are skip words, and "5"
  // stays because it holds a number.
  for (const QString& w : text.toLower().split(separator, Qt::SkipEmptyParts))
    if ((w.size() > 2 || hasNumber(w)) && !skip.contains(w)) words.insert(w);
  return words;
}

QSet<QString> only(const QSet<QString>& words, const std::function<bool(const QString&)>& keep) {
  QSet<QString> out;
  for (const QString& w : words)
    if (keep(w)) out.insert(w);
  return out;
}

// The checks for a conflicting time, negation or number run first and can only reject a pair. Only
// then does word overlap decide. With a={call, plumber, sink} and b={call, plumber, sink, leak},
// shared/union is 3/4=0.75, so they match.
bool sameThing(const QSet<QString>& seen, const QSet<QString>& fresh) {
  const QSet<QString>& when = DayMemory::whenWords();
  const QSet<QString> whenA = only(seen, [&](const QString& w) { return when.contains(w); });
  const QSet<QString> whenB = only(fresh, [&](const QString& w) { return when.contains(w); });
  // This rejects a pair only when both name a time and share none. A note with no time word can
  // still match one that has "tomorrow".
  if (!whenA.isEmpty() && !whenB.isEmpty() && !whenA.intersects(whenB)) return false;  // different times

  const auto negated = [](const QSet<QString>& s) { return s.intersects(DayMemory::negations()); };
  // One negated and one plain note are never the same thing. Which negation word is used does not
  // matter.
  if (negated(seen) != negated(fresh)) return false;

  const QSet<QString> numA = only(seen, hasNumber), numB = only(fresh, hasNumber);
  if (!numA.isEmpty() && !numB.isEmpty() && !numA.intersects(numB)) return false;  // different numbers

  // Time words are dropped before the overlap test so that a shared "today" alone cannot join two
  // notes. A set left empty never matches.
  const QSet<QString> a = seen - when, b = fresh - when;
  if (a.isEmpty() || b.isEmpty()) return false;
  const double shared = static_cast<double>(QSet<QString>(a).intersect(b).size());
  if (shared / static_cast<double>(QSet<QString>(a).unite(b).size()) >= 0.6) return true;
  // The containment fallback handles one note that restates a shorter one. With a={book, flights,
  // lisbon} and b adding {hotel, car, passport}, the Jaccard ratio is 3/6=0.5, but shared/min is
  // 3/3=1, which is at least 0.8, so they match. Both sets need more than two words.
  return a.size() > 2 && b.size() > 2 && shared / static_cast<double>(std::min(a.size(), b.size())) >= 0.8;
}

// Runs of letters, numbers and apostrophes.
QStringList plainWords(const QString& text) {
  // Same separator as noteWords, but case is kept and there is no length or skip filter.
  static const QRegularExpression separator(QStringLiteral("[^\\p{L}\\p{N}']+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
  return text.split(separator, Qt::SkipEmptyParts);
}

// The word is never empty here because the split skips empty parts. A character also counts as
// lower case when it is its own lower-case form and has a different upper-case form. Digits and
// apostrophes fail both tests.
bool startsLowerCase(const QString& word) {
  const QChar c = word.at(0);
  return c.isLower() || (c.toLower() == c && c.toUpper() != c);
}
}  // namespace

// Filler words and the verbs of the Remember kinds themselves are left out. Otherwise two notes
// would look alike just for sharing them.
const QSet<QString>& DayMemory::dedupeSkip() {
  static const QSet<QString> words =
      wordSet({"the",     "and",      "for",      "with", "that", "this",  "will", "about", "from",  "they",  "them",
               "their",   "need",     "needs",    "have", "has",  "going", "decide", "decided", "promise", "promised",
               "remember", "make",    "sure",     "okay", "yeah", "just",  "like", "really", "some",  "also",  "then"});
  return words;
}

// Lower case, because these are compared with noteWords output, which is lower-cased.
const QSet<QString>& DayMemory::whenWords() {
  static const QSet<QString> words =
      wordSet({"today", "tomorrow", "tonight", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
               "sunday", "morning", "afternoon", "evening", "week", "month"});
  return words;
}

// Both apostrophe and bare spellings are listed because the word split keeps apostrophes.
const QSet<QString>& DayMemory::negations() {
  static const QSet<QString> words =
      wordSet({"not", "don't", "dont", "never", "cancel", "canceled", "cancelled", "won't", "stop"});
  return words;
}

bool DayMemory::noteToSelf(const QString& text) {
  static const QRegularExpression re(
      QStringLiteral("\\b(remember to|remind me|note to self|don't let me forget|do not let me forget)\\b"), caseless);
  return re.match(text).hasMatch();
}

RememberItem DayMemory::ownVoice(const RememberItem& item, const QStringList& names) {
  static const char* const tails[] = {" will ",          " needs to ", " has to ",       " should ",   " promised to ",
                                      " agreed to ",     " is going to ", " plans to ", " wants to ", " to "};
  RememberItem out = item;
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    const QString lower = out.text.toLower();
    for (const char* tail : tails) {
      const QString prefix = name.toLower() + QLatin1String(tail);
      if (!lower.startsWith(prefix)) continue;
      QString rest = out.text.mid(prefix.size());
      if (!rest.isEmpty()) rest[0] = rest[0].toUpper();
      out.text = rest;
      if (out.kind == QLatin1String("promise")) out.kind = QStringLiteral("todo");
      break;
    }
    // A person item keeps the name in the middle of its text. Only the leading cut above applies
    // to it.
    if (out.kind == QLatin1String("person")) continue;
    // The name is escaped so that regex characters in it are matched literally. The first
    // replacement drops the name, so the second no longer sees it in that spot.
    const QString escaped = QRegularExpression::escape(name);
    // "Meet Dorian at the cafe" is the owner's own plan: the name goes.
    out.text.replace(QRegularExpression(QStringLiteral("^(Meet|Call|Email|Text|Join|See) ") + escaped + QLatin1Char(' '),
                                        caseless),
                     QStringLiteral("\\1 "));
    // Elsewhere the owner is "you".
    out.text.replace(QRegularExpression(QStringLiteral("\\b(meet|call|email|text|join|see)( with)? ") + escaped +
                                            QStringLiteral("\\b"),
                                        caseless),
                     QStringLiteral("\\1\\2 you"));
  }
  return out;
}

// Items with fewer than two words are dropped, as are date items of exactly two words. Every other
// kind except person is kept as it is.
bool DayMemory::worthKeeping(const RememberItem& item, const QStringList& names) {
  const QStringList words = plainWords(item.text);
  if (words.size() < 2) return false;
  if (item.kind == QLatin1String("date") && words.size() == 2) return false;
  if (item.kind != QLatin1String("person")) return true;
  // A fact about someone reads as a sentence, not a bare name.
  if (std::count_if(words.begin(), words.end(), startsLowerCase) < 2) return false;
  const QString lower = item.text.toLower();
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    const QString n = name.toLower();
    // A person fact that opens with one of the given names or its possessive is dropped.
    if (lower.startsWith(n + QLatin1Char(' ')) || lower.startsWith(n + QStringLiteral("'s"))) return false;
  }
  return true;
}

// The texts in `against` are seeded first, so a note that repeats an earlier note is dropped.
// Within `notes`, the first of two alike notes is kept and the order is preserved. The given names
// join the skip words in lower case.
std::vector<RememberNote> DayMemory::dedupe(const std::vector<RememberNote>& notes, const QStringList& against,
                                            const QStringList& names) {
  QSet<QString> skip = dedupeSkip();
  for (const QString& n : names) skip.insert(n.toLower());
  std::vector<QSet<QString>> seen;
  for (const QString& text : against) seen.push_back(noteWords(text, skip));
  std::vector<RememberNote> kept;
  for (const RememberNote& note : notes) {
    QSet<QString> words = noteWords(note.text, skip);
    if (std::any_of(seen.begin(), seen.end(), [&](const QSet<QString>& s) { return sameThing(s, words); })) continue;
    seen.push_back(std::move(words));
    kept.push_back(note);
  }
  return kept;
}

// A model answer, even an empty one, is used alone and filtered by worthKeeping. Only without one
// are keyword items used: exact repeats of noted texts and items failing clean are skipped, and
// worthKeeping is not applied. Every note is stamped with `to` over the range from..to, then
// deduplicated against `noted`.
std::vector<RememberNote> DayMemory::combine(const std::optional<std::vector<RememberItem>>& model,
                                             const std::vector<RememberItem>& keywords,
                                             const std::vector<DayLine>& lines, double from, double to,
                                             const QStringList& noted, const QStringList& names) {
  std::vector<RememberNote> notes;
  if (model) {
    // An answer stands even when it lists nothing: keyword items never join it.
    for (const RememberItem& raw : *model) {
      const RememberItem item = ownVoice(raw, names);
      if (!worthKeeping(item, names)) continue;
      notes.push_back({to, from, to, item.kind, item.text, QString::fromLatin1(viaModel),
                       RememberNote::evidence(item.text, lines)});
    }
  } else {
    for (const RememberItem& raw : keywords) {
      if (noted.contains(raw.text) || !KeywordPass::clean(raw.text)) continue;
      const RememberItem item = ownVoice(raw, names);
      notes.push_back({to, from, to, item.kind, item.text, QString::fromLatin1(viaKeywords),
                       item.text != raw.text ? std::optional<QString>(raw.text) : std::nullopt});
    }
  }
  return dedupe(notes, noted, names);
}

// Each line becomes "[clock] text". Lines whose clipped text the keyword pass would pick get a
// marker prefix, because keyword items carry clipped text.
QString DayMemory::batchPrompt(const std::vector<DayLine>& lines, const std::vector<DayLine>& context) {
  QSet<QString> picked;
  for (const RememberItem& item : KeywordPass::extract(lines)) picked.insert(item.text);
  QStringList batch;
  for (const DayLine& l : lines) {
    const QString marker = picked.contains(KeywordPass::clip(l.text)) ? QStringLiteral("\u25B8 ") : QString();
    batch << marker + QLatin1Char('[') + clock(l.t) + QStringLiteral("] ") + l.text;
  }
  // Context lines carry no marker and sit under a header that tells the model to list nothing from
  // them alone.
  if (context.empty()) return batch.join(QLatin1Char('\n'));
  QStringList earlier;
  for (const DayLine& l : context) earlier << QLatin1Char('[') + clock(l.t) + QStringLiteral("] ") + l.text;
  return QStringLiteral("Earlier, for context only (already read; list nothing from here alone):\n") +
         earlier.join(QLatin1Char('\n')) + QStringLiteral("\n\nNew:\n") + batch.join(QLatin1Char('\n'));
}
