#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// One judged capture of a meeting window: its tiny grey thumbnail and the
// words read on it.
struct SnapshotFrame {
  static constexpr int thumbWidth = 32;
  static constexpr int thumbHeight = 18;

  QByteArray thumb;   // thumbWidth x thumbHeight grey levels, row after row
  QStringList words;  // in reading order, repeats kept

  // The mean absolute difference of two thumbnails; 255 when the first is
  // empty or the sizes differ.
  static double distance(const QByteArray& a, const QByteArray& b);
  // The Jaccard index of the two word sets; 1 when both are empty.
  static double overlap(const QStringList& a, const QStringList& b);
  // The lower-cased pieces of more than one character between characters
  // that are not Unicode letters, marks or digits.
  static QStringList wordsFrom(const QString& text);
};

// Which captures of a meeting window become snapshots. `observe` sees every
// capture and says when a picture has held still long enough to be worth
// reading; `judge` sees a still picture with its words and decides whether
// it is a new slide, a build of the last one, or nothing new. The frames it
// kept stand in step with its taker's snapshots.
class SnapshotJudge {
 public:
  enum class Verdict { unsettled, alreadyJudged, readText };
  struct Decision {
    enum class Kind { skip, keep, replaceLast };
    Kind kind = Kind::keep;
    QString reason;  // for a skip, as a sentence
    static Decision skip(QString why) { return {Kind::skip, std::move(why)}; }
    static Decision keep() { return {Kind::keep, {}}; }
    static Decision replaceLast() { return {Kind::replaceLast, {}}; }
    bool operator==(const Decision&) const = default;
  };

  double settleDistance = 1.5;
  int settledSamplesNeeded = 2;
  int minimumWords = 10;
  double duplicateDistance = 6.0;
  double duplicateOverlap = 0.85;
  double buildOverlap = 0.6;
  double buildDistance = 14.0;

  SnapshotJudge() = default;
  SnapshotJudge(double settleDistance, int settledSamplesNeeded, int minimumWords, double duplicateDistance,
                double duplicateOverlap, double buildOverlap, double buildDistance, std::vector<SnapshotFrame> kept = {});

  // Once per capture, in capture order.
  Verdict observe(const QByteArray& thumb);
  // Once per capture that `observe` answered readText for, with its words.
  Decision judge(const SnapshotFrame& frame);
  // Drops kept[index]; any index outside the list does nothing.
  void forget(qsizetype index);
  const std::vector<SnapshotFrame>& kept() const { return kept_; }

  // The fixture checks; each failure is one "FAIL snapshots/<name>: …" line,
  // and only a clean run prints the PASS line.
  static bool selftest(const std::function<void(const QString&)>& line);

 private:
  std::optional<QByteArray> previous_;
  int settledRun_ = 0;
  bool judgedThisRun_ = false;
  std::vector<SnapshotFrame> kept_;
};
