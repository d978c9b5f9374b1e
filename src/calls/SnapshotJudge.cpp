/*
 * Decides which settled screen frames are new slides. A frame is compared by the mean byte
 * distance of its thumbnail and by the share of words it has in common. `observe` is fed one
 * thumbnail per sample and answers `readText` once per still run, after enough close samples in a
 * row. The caller then builds a frame with its words and calls `judge`. `judge` skips frames with
 * too few words or ones that match any kept frame, replaces the last kept frame when the new one
 * only added words, and otherwise keeps it. `forget` drops a kept frame so a similar one can be
 * kept later.
 */
#include "calls/SnapshotJudge.h"

#include <QSet>
#include <cstdlib>

// The result runs from 0 to 255. For example, {0, 10} against {4, 0} gives (4 + 10) / 2 = 7. An
// empty thumbnail or sizes that differ give the maximum, so such frames never count as close.
double SnapshotFrame::distance(const QByteArray& a, const QByteArray& b) {
  if (a.isEmpty() || a.size() != b.size()) return 255.0;
  qint64 sum = 0;
  for (qsizetype i = 0; i < a.size(); ++i)
    sum += std::abs(int(static_cast<uchar>(a[i])) - int(static_cast<uchar>(b[i])));
  return double(sum) / double(a.size());
}

// Words shared over all distinct words, with repeats inside a list ignored. For example, {a, b, c}
// against {b, c, d} gives 2 / (3 + 3 - 2) = 0.5. Two empty lists give 1, and one empty list
// against a non-empty one gives 0.
double SnapshotFrame::overlap(const QStringList& a, const QStringList& b) {
  const QSet<QString> x(a.begin(), a.end());
  const QSet<QString> y(b.begin(), b.end());
  if (x.isEmpty() && y.isEmpty()) return 1.0;
  const qsizetype shared = QSet<QString>(x).intersect(y).size();
  return double(shared) / double(x.size() + y.size() - shared);
}

// Lowercases the text and splits it into runs of letters, digits and combining marks. A run of a
// single code point is dropped. For example, "Q3 a-b, Revenue!" gives ["q3", "revenue"].
QStringList SnapshotFrame::wordsFrom(const QString& text) {
  QStringList out;
  QString piece;
  int length = 0;
  auto flush = [&] {
    if (length > 1) out << piece;
    piece.clear();
    length = 0;
  };
  for (char32_t c : text.toLower().toUcs4()) {
    if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
      piece += QString::fromUcs4(&c, 1);
      ++length;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

SnapshotJudge::SnapshotJudge(double settleDistance, int settledSamplesNeeded, int minimumWords,
                             double duplicateDistance, double duplicateOverlap, double buildOverlap,
                             double buildDistance, std::vector<SnapshotFrame> kept)
    : settleDistance(settleDistance),
      settledSamplesNeeded(settledSamplesNeeded),
      minimumWords(minimumWords),
      duplicateDistance(duplicateDistance),
      duplicateOverlap(duplicateOverlap),
      buildOverlap(buildOverlap),
      buildDistance(buildDistance),
      kept_(std::move(kept)) {}

// The first sample has nothing before it, so it is unsettled. With `settledSamplesNeeded` at 2,
// three close samples answer unsettled, unsettled, then readText. After that the answer is
// alreadyJudged until a sample moves, which resets the run.
SnapshotJudge::Verdict SnapshotJudge::observe(const QByteArray& thumb) {
  const bool still = previous_ && SnapshotFrame::distance(*previous_, thumb) <= settleDistance;
  previous_ = thumb;
  if (!still) {
    settledRun_ = 0;
    judgedThisRun_ = false;
    return Verdict::unsettled;
  }
  settledRun_ += 1;
  if (settledRun_ < settledSamplesNeeded) return Verdict::unsettled;
  if (judgedThisRun_) return Verdict::alreadyJudged;
  judgedThisRun_ = true;
  return Verdict::readText;
}

namespace {
// Every distinct word of `last` is in `now`, and `now` has more of them.
bool properSubset(const QStringList& last, const QStringList& now) {
  const QSet<QString> a(last.begin(), last.end());
  const QSet<QString> b(now.begin(), now.end());
  // The size test makes the subset strict: an identical word set is no build.
  return a.size() < b.size() && b.contains(a);
}
}  // namespace

// The order matters. The word minimum comes first, then the build test against the last kept frame
// only, then the duplicate scan over every kept frame. Otherwise a build would be skipped as a
// near-duplicate.
SnapshotJudge::Decision SnapshotJudge::judge(const SnapshotFrame& frame) {
  if (frame.words.size() < minimumWords)
    return Decision::skip(QStringLiteral("only %1 words, below %2: not a slide").arg(frame.words.size()).arg(minimumWords));
  if (!kept_.empty()) {
    const SnapshotFrame& last = kept_.back();
    // A slide that gained a bullet point: it replaces the last snapshot even
    // when it looks close enough to count as the same.
    if (SnapshotFrame::distance(last.thumb, frame.thumb) < buildDistance &&
        SnapshotFrame::overlap(last.words, frame.words) >= buildOverlap && properSubset(last.words, frame.words)) {
      // Replacing in place keeps the count of kept frames, so snapshot numbers stay the same.
      kept_.back() = frame;
      return Decision::replaceLast();
    }
  }
  // Snapshot numbers in the reasons count from 1.
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (SnapshotFrame::distance(kept_[i].thumb, frame.thumb) < duplicateDistance)
      return Decision::skip(QStringLiteral("looks the same as snapshot %1").arg(i + 1));
    if (SnapshotFrame::overlap(kept_[i].words, frame.words) >= duplicateOverlap)
      return Decision::skip(QStringLiteral("same words as snapshot %1").arg(i + 1));
  }
  kept_.push_back(frame);
  return Decision::keep();
}

// An index out of range is ignored. Later kept frames move down by one.
void SnapshotJudge::forget(qsizetype index) {
  if (index < 0 || index >= static_cast<qsizetype>(kept_.size())) return;
  kept_.erase(kept_.begin() + index);
}
