// Recording files in time order, and the echo test: the same words arriving
// a moment apart from the other audio source.
#include "core/DayNames.h"
#include "dayrecord/DayMemory.h"
#include "segments/SegmentZones.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <algorithm>

namespace {
QStringList words(const QString& text) {
  static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
  QStringList out;
  for (const QString& w : text.toLower().split(nonWord, Qt::SkipEmptyParts))
    if (w.size() >= 2) out.append(w);
  return out;
}

// Holds the stems that words() leaves behind, so "didn't" is listed as "didn".
const QSet<QString>& negationWords() {
  static const QSet<QString> set{
      QStringLiteral("not"),    QStringLiteral("never"),  QStringLiteral("no"),     QStringLiteral("nothing"),
      QStringLiteral("nobody"), QStringLiteral("none"),   QStringLiteral("cannot"), QStringLiteral("don"),
      QStringLiteral("didn"),   QStringLiteral("doesn"),  QStringLiteral("isn"),    QStringLiteral("wasn"),
      QStringLiteral("won"),    QStringLiteral("can"),    QStringLiteral("shouldn"), QStringLiteral("wouldn"),
      QStringLiteral("couldn"), QStringLiteral("aren"),   QStringLiteral("weren"),  QStringLiteral("haven"),
      QStringLiteral("hasn")};
  return set;
}

QSet<QString> negationsIn(const QStringList& list) {
  QSet<QString> out;
  for (const QString& w : list)
    if (negationWords().contains(w)) out.insert(w);
  return out;
}
}  // namespace

std::optional<double> DayMemory::segmentStart(const QString& name) {
  // With no slash, lastIndexOf gives -1 and +1 keeps the whole name. The extension after the last
  // dot is dropped before parsing.
  const QString file = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? file : file.left(dot);
  std::optional<double> start;
  // An offset form with an empty suffix gives the start directly. Anything else is read as a
  // moment in the system time zone.
  if (auto parsed = SegmentZones::splitOffset(stem); parsed && parsed->suffix.isEmpty()) start = parsed->t;
  else start = SegmentZones::moment(stem, QTimeZone::systemTimeZone());
  if (start && !DayNames::readable(*start)) return std::nullopt;  // no recording of ours is named so
  return start;
}

QStringList DayMemory::chronological(const QStringList& names) {
  std::vector<std::pair<double, QString>> dated;
  for (const QString& name : names)
    if (auto start = segmentStart(name)) dated.emplace_back(*start, name);
  // Equal starts are ordered by name, so the result does not depend on input order unless a name
  // repeats.
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  QStringList out;
  for (const auto& [start, name] : dated) out.append(name);
  return out;
}

bool DayMemory::farSideSaid(const VoiceCommand& command, double at, const std::vector<DayLine>& recent) {
  // Walks from the newest line back, so recent must be in ascending time. The first line more than
  // echoBefore earlier stops the walk, while lines more than echoAfter ahead are only skipped.
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (at - it->t > echoBefore) break;
    if (it->t - at > echoAfter || !it->who || *it->who == QStringLiteral("You")) continue;
    const std::optional<VoiceCommand> theirs = VoiceCommand::parse(it->text);
    if (theirs && theirs->kind == command.kind) return true;
  }
  return false;
}

int DayMemory::inOrder(const QStringList& a, const QStringList& b) {
  if (a.isEmpty() || b.isEmpty()) return 0;
  // Longest common subsequence of words, kept in two rolling rows whose slot 0 is never written
  // and stays 0. For example, a = [call, him, back] and b = [call, back] give 2.
  std::vector<int> previous(b.size() + 1, 0), row(b.size() + 1, 0);
  for (const QString& wa : a) {
    for (qsizetype j = 1; j <= b.size(); ++j)
      row[j] = wa == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
    std::swap(previous, row);
  }
  return previous[b.size()];
}

std::optional<DayLine> DayMemory::echoed(const QString& text, const QString& who, double at,
                                         const std::vector<DayLine>& recent) {
  const QStringList mine = words(text);
  // Fewer than five words of two or more characters is too little to call an echo.
  if (mine.size() < 5) return std::nullopt;
  const QSet<QString> myNegations = negationsIn(mine);
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (at - it->t > echoBefore) break;
    if (it->t - at > echoAfter || !it->who || *it->who == who) continue;  // room talk is never a source
    const QStringList theirs = words(it->text);
    // The two sets of negations must be equal, so "we are going" never echoes "we are not going".
    if (negationsIn(theirs) != myNegations) continue;
    // At least 85% of my words must appear in order in theirs. With 6 words all 6 must (5/6 is
    // 0.83); with 7 words, 6 are enough (0.857). The newest such line is returned.
    if (static_cast<double>(inOrder(mine, theirs)) / static_cast<double>(mine.size()) >= 0.85) return *it;
  }
  return std::nullopt;
}
