/*
 * Drives SnapshotJudge and SnapshotFrame through fixed sequences of synthetic thumbnails and word
 * lists, and reports each expectation that does not hold through the line callback. Separate
 * judges keep most scenarios apart, but `first` is reused after its settle checks, so the frames
 * it kept carry into the duplicate and revisit checks. A control judge with unreachable thresholds
 * shows that the duplicate skip comes from the rules and not by chance.
 */
#include "calls/SnapshotJudge.h"

namespace {
QByteArray uniform(int grey) {
  return QByteArray(SnapshotFrame::thumbWidth * SnapshotFrame::thumbHeight, static_cast<char>(grey));
}

SnapshotFrame frame(int grey, const QStringList& words) { return {uniform(grey), words}; }

// Frames of moving video: every byte changes from one frame to the next.
QByteArray noise(int n) {
  QByteArray b(SnapshotFrame::thumbWidth * SnapshotFrame::thumbHeight, 0);
  // Values stay in 108..132 because the remainder is 0..24. Going from frame n to n+1 adds 104729
  // to the sum, which is 4 modulo 25, so each byte moves by 4 or 21 and the mean distance is at
  // least 4, above the default settleDistance of 1.5.
  for (qsizetype k = 0; k < b.size(); ++k) b[k] = static_cast<char>((7919 * k + 104729LL * n) % 25 + 108);
  return b;
}

bool isSkip(const SnapshotJudge::Decision& d) { return d.kind == SnapshotJudge::Decision::Kind::skip; }
}  // namespace

bool SnapshotJudge::selftest(const std::function<void(const QString&)>& line) {
  using V = Verdict;
  bool passed = true;
  // A failing check prints its line and clears passed but does not stop the run, so one call
  // reports every failure.
  auto check = [&](bool ok, const char* name, const QString& message) {
    if (ok) return;
    passed = false;
    line(QStringLiteral("FAIL snapshots/%1: %2").arg(QLatin1String(name), message));
  };
  const QStringList a = SnapshotFrame::wordsFrom(QStringLiteral(
      "Q3 revenue grew 18 percent driven by repeat bookings and partner referrals across all regions"));
  const QStringList b = SnapshotFrame::wordsFrom(QStringLiteral(
      "Hiring plan: two engineers, one designer, a head of partnerships, and a finance lead by January"));
  // A's 15 distinct words plus two new ones, a Jaccard overlap of 15/17, about 0.88.
  const QStringList aPlus = a + SnapshotFrame::wordsFrom(QStringLiteral("margin expanded"));

  SnapshotJudge first;
  // With settledSamplesNeeded at 2, the test expects the third identical sample to be the first
  // offered for reading, and a fourth to be reported as already judged.
  check(first.observe(uniform(200)) == V::unsettled, "first-sample", QStringLiteral("a single sample cannot be settled"));
  check(first.observe(uniform(200)) == V::unsettled, "one-settled",
        QStringLiteral("one settled sample is below the run needed"));
  check(first.observe(uniform(200)) == V::readText, "settled",
        QStringLiteral("a slide still for 3 samples was not offered for reading"));
  check(first.observe(uniform(200)) == V::alreadyJudged, "holds-still", QStringLiteral("holding still was read twice"));
  check(first.judge(frame(200, a)) == Decision::keep(), "keep-A", QStringLiteral("a new slide was not kept"));

  SnapshotJudge video;
  int offered = 0;
  for (int n = 0; n < 30; ++n) offered += video.observe(noise(n)) == V::readText ? 1 : 0;
  check(offered == 0, "video-never-read", QStringLiteral("moving video was offered for reading %1 times").arg(offered));

  SnapshotJudge gallery;
  V last = V::unsettled;
  for (int i = 0; i < 3; ++i) last = gallery.observe(uniform(40));
  check(last == V::readText, "gallery-settles", QStringLiteral("a still gallery should be read"));
  check(isSkip(gallery.judge(frame(40, SnapshotFrame::wordsFrom(QStringLiteral("Pat Tester  Sam Sample  Jo Example"))))),
        "gallery-skipped", QStringLiteral("a gallery of six names was kept as a slide"));

  check(first.judge(frame(90, b)) == Decision::keep(), "keep-B", QStringLiteral("slide B was not kept"));
  // A at grey 201 is 1 level from the kept A and has the same words; A is no longer the last kept
  // frame, so the skip has to come from comparing against earlier frames.
  check(isSkip(first.judge(frame(201, a))), "revisit-skipped", QStringLiteral("flipping back to slide A filed it again"));
  // B at grey 20 is 70 levels from the kept B, far past duplicateDistance, yet it shares every
  // word; the test expects the words alone to make it a skip.
  check(isSkip(first.judge(frame(20, b))), "same-words-skipped",
        QStringLiteral("slide B in a different theme was filed again"));
  check(first.kept().size() == 2, "count-2", QStringLiteral("expected 2 kept, have %1").arg(first.kept().size()));

  SnapshotJudge build;
  build.judge(frame(200, a));
  check(build.judge(frame(196, aPlus)) == Decision::replaceLast(), "build-replaces",
        QStringLiteral("a slide gaining a bullet stacked a near-copy instead of replacing"));
  check(build.kept().size() == 1, "build-count",
        QStringLiteral("a build left %1 snapshots, wanted 1").arg(build.kept().size()));
  build.forget(0);
  check(build.judge(frame(196, aPlus)) == Decision::keep(), "forget-retake",
        QStringLiteral("a removed slide could not be taken again"));

  // No distance can fall below a negative duplicateDistance, and no Jaccard index reaches 2, so
  // the duplicate and build rules never fire; minimumWords 0 lets any word count through.
  SnapshotJudge inert(1.5, 2, 0, -1, 2, 2, 14);
  inert.judge(frame(200, a));
  check(inert.judge(frame(201, a)) == Decision::keep(), "inert-control",
        QStringLiteral("with the rules off a duplicate was still skipped, so the duplicate test is not testing the rule"));

  check(SnapshotFrame::distance(uniform(5), uniform(5)) == 0, "distance-same", QStringLiteral("identical thumbs not 0"));
  check(SnapshotFrame::distance(uniform(5), {}) == 255, "distance-mismatch",
        QStringLiteral("mismatched sizes not maximal"));
  const QStringList noisy = SnapshotFrame::wordsFrom(QStringLiteral("A • Revenue, 2026!"));
  check(noisy == QStringList{QStringLiteral("revenue"), QStringLiteral("2026")}, "words-drop-noise",
        QStringLiteral("word splitter kept noise: [%1]").arg(noisy.join(QStringLiteral(", "))));

  if (passed)
    line(QStringLiteral("PASS snapshots: settle, text, duplicate, revisit, build and forget rules (inert control can fail)"));
  return passed;
}
