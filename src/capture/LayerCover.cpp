/*
 * Splits text into lower-cased word tokens and finds the stretches of a phrase that covering texts
 * do not hold. A phrase of one or two tokens counts as covered when any of its tokens appears
 * anywhere in the cover. Longer phrases mark tokens covered through pairs they share with the
 * cover and then drop lone covered runs. They are missed whole when fewer than half their tokens
 * stay covered; otherwise only their long uncovered stretches are returned.
 */
#include "capture/LayerCover.h"

#include <QSet>
#include <vector>

namespace LayerCover {
namespace {
// Letters, marks and numbers build tokens; anything else, such as spaces, apostrophes, hyphens and
// symbols, ends the current token.
bool wordChar(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      return true;
    default:
      return false;
  }
}

QString trimmedPhrase(const QString& phrase) { return phrase.trimmed(); }

// Every token of a covering text beside its next and next-but-one token.
QSet<QString> pairsOf(const QStringList& cover) {
  // Pairs are built per covering text, so none spans two texts; the skip-one pair still matches
  // when one token between differs, e.g. "a b c" gives "a b", "a c" and "b c".
  QSet<QString> pairs;
  for (const QString& text : cover) {
    const QStringList t = tokens(text);
    for (qsizetype i = 0; i < t.size(); ++i) {
      if (i + 1 < t.size()) pairs.insert(t[i] + QLatin1Char(' ') + t[i + 1]);
      if (i + 2 < t.size()) pairs.insert(t[i] + QLatin1Char(' ') + t[i + 2]);
    }
  }
  return pairs;
}

// Uncovers the runs of one or two covered tokens that stand alone, far
// from the others: a lone pair of small words that happens to match.
void uncoverIslands(std::vector<bool>& covered) {
  // An island has at most two tokens and at least two uncovered tokens, or the phrase edge, on
  // each side; a sole run in a phrase of six tokens or fewer stays. Example: k = 10 with runs
  // [0,2) and [5,8): the first is uncovered, the second, three long, stays.
  const int k = static_cast<int>(covered.size());
  struct Run {
    int s, e;
  };
  std::vector<Run> runs;
  for (int i = 0; i < k;) {
    if (!covered[i]) {
      ++i;
      continue;
    }
    int e = i;
    while (e < k && covered[e]) ++e;
    runs.push_back({i, e});
    i = e;
  }
  std::vector<Run> islands;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const int length = runs[r].e - runs[r].s;
    const bool openBefore = r == 0;
    const bool openAfter = r + 1 == runs.size();
    const int before = openBefore ? 0 : runs[r].s - runs[r - 1].e;
    const int after = openAfter ? 0 : runs[r + 1].s - runs[r].e;
    if (length <= 2 && (openBefore || before >= 2) && (openAfter || after >= 2) &&
        (k > 6 || !openBefore || !openAfter))
      islands.push_back(runs[r]);
  }
  for (const Run& run : islands)
    for (int i = run.s; i < run.e; ++i) covered[i] = false;
}
}  // namespace

QStringList tokens(const QString& text) {
  QStringList out;
  QString current;
  const QString lower = text.toLower();
  for (char32_t c : lower.toUcs4()) {
    if (wordChar(c)) {
      current += QString::fromUcs4(&c, 1);
    } else if (!current.isEmpty()) {
      out << current;
      current.clear();
    }
  }
  if (!current.isEmpty()) out << current;
  return out;
}

std::optional<QString> missed(const QString& phrase, const QStringList& cover, int run) {
  // Words part at spaces and line feeds only, keeping case and punctuation.
  QStringList words;
  for (const QString& line : phrase.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    words << line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QStringList toks;
  std::vector<int> wordOf;
  // wordOf maps each token to its word, so a word such as "--" that yields no tokens is never
  // worded.
  for (int w = 0; w < words.size(); ++w)
    for (const QString& t : tokens(words[w])) {
      toks << t;
      wordOf.push_back(w);
    }
  const int k = static_cast<int>(toks.size());
  if (k == 0) return std::nullopt;

  if (k <= 2) {
    QSet<QString> all;
    for (const QString& text : cover)
      for (const QString& t : tokens(text)) all.insert(t);
    for (const QString& t : toks)
      if (all.contains(t)) return std::nullopt;
    return trimmedPhrase(phrase);
  }

  const QSet<QString> pairs = pairsOf(cover);
  std::vector<bool> covered(static_cast<std::size_t>(k), false);
  for (int i = 0; i < k; ++i)
    for (int d = 1; d <= 2 && i + d < k; ++d)
      if (pairs.contains(toks[i] + QLatin1Char(' ') + toks[i + d])) covered[i] = covered[i + d] = true;
  uncoverIslands(covered);

  int coveredCount = 0;
  for (bool c : covered) coveredCount += c ? 1 : 0;
  // Fewer than half covered returns the whole phrase: with k = 7, three covered tokens give 6 < 7.
  if (coveredCount * 2 < k) return trimmedPhrase(phrase);

  std::vector<bool> wordCovered(static_cast<std::size_t>(words.size()), false);
  std::vector<bool> worded(static_cast<std::size_t>(words.size()), false);
  for (int i = 0; i < k; ++i) {
    worded[wordOf[i]] = true;
    if (covered[i]) wordCovered[wordOf[i]] = true;
  }
  QStringList kept;
  int first = -1, count = 0;
  // Ends a stretch of uncovered words at a covered word or at the phrase end; count holds only
  // worded words. A head stretch (starting at word 0) or a tail stretch needs the smaller of run
  // and 3, an inner one needs run: with run 6, four uncovered words before the first covered one
  // are kept.
  auto close = [&](int end, bool atCovered) {
    if (first >= 0) {
      const bool keep = atCovered ? (first == 0 && run > 3 ? count >= 3 : count >= run)
                                  : (run < 4 ? count >= run : count >= 3);
      if (keep) kept << words.mid(first, end - first).join(QLatin1Char(' '));
    }
    first = -1;
    count = 0;
  };
  for (int w = 0; w < words.size(); ++w) {
    if (wordCovered[w]) {
      close(w, true);
      continue;
    }
    if (worded[w]) {
      if (first < 0) first = w;
      ++count;
    }
  }
  close(static_cast<int>(words.size()), false);
  if (kept.isEmpty()) return std::nullopt;
  return kept.join(QStringLiteral(" \u2026 "));
}
}  // namespace LayerCover
