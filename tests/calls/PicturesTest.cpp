#include "calls/RosterCapture.h"
#include "calls/SnapshotTaker.h"
#include "platform/vision/TesseractRecognizer.h"
#include "support/Utf8.h"

#include <QDir>
#include <QImage>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {
const QStringList twelve = {s("Test Person"),   s("Sample Attendee"), s("Avery Example"),     s("Jordan Sample"),
                            s("Morgan Tester"), s("Casey Dummy"),     s("Riley Placeholder"), s("Quinn Fixture"),
                            s("Harper Mockup"), s("Rowan Stub"),      s("Emery Draft"),       s("Parker Proof")};
}  // namespace

TEST(Pictures, ADrawnGalleryReadsBackAsAGalleryOfItsNames) {
  const QImage gallery = RosterCapture::drawGallery(twelve);
  ASSERT_EQ(gallery.size(), QSize(1600, 900));
  TesseractRecognizer text;
  const QStringList lines = text.lines(gallery);
  const QStringList names = RosterCapture::namesFromLines(lines);
  int found = 0;
  for (const QString& n : twelve) found += names.contains(n) ? 1 : 0;
  EXPECT_GE(found, 10) << lines.join(s(" | ")).toStdString();
  EXPECT_TRUE(RosterCapture::looksLikeGallery(lines));
}

// The roster beat reads on a pool thread: no team of OpenMP threads may
// start there (a limit set on the thread that built the recognizer does not
// reach it), or a loaded machine reads one gallery for minutes.
TEST(Pictures, APoolThreadReadsAloneWithoutATeam) {
  auto threads = [] { return QDir(s("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
  TesseractRecognizer text;  // built here, used there, as the application does
  QThreadPool pool;
  QStringList lines;
  qsizetype before = 0;
  qsizetype after = 0;
  // Counted on the pool thread while it still lives: an OpenMP team stays
  // parked beside the thread that started it until that thread ends.
  pool.start([&] {
    before = threads();
    lines = text.lines(RosterCapture::drawGallery(twelve));
    after = threads();
  });
  pool.waitForDone();
  EXPECT_LE(after, before) << "recognition started threads of its own";
  EXPECT_GE(RosterCapture::namesFromLines(lines).size(), 10) << lines.join(s(" | ")).toStdString();
}

TEST(Pictures, ADrawnSlideIsNoGallery) {
  const QImage slide = SnapshotTaker::drawSlide(s("TEST: Pipeline review for the quarter"), 0.1);
  ASSERT_EQ(slide.size(), QSize(640, 360));
  TesseractRecognizer text;
  const QStringList lines = text.lines(slide);
  EXPECT_TRUE(lines.join(s(" ")).contains(s("Pipeline review"))) << lines.join(s(" | ")).toStdString();
  EXPECT_FALSE(RosterCapture::looksLikeGallery(lines));
}

TEST(Pictures, GalleryRowsShareTheHeight) {
  // Twelve names: three rows of 300 px; five: two rows of 450, the last tile alone at the left.
  const QRgb background = RosterCapture::drawGallery({}).pixel(0, 0);
  const QImage twelveTiles = RosterCapture::drawGallery(twelve);
  for (int row = 0; row < 3; ++row) {
    EXPECT_NE(twelveTiles.pixel(200, row * 300 + 6), background) << row;  // inside a tile
    EXPECT_EQ(twelveTiles.pixel(200, row * 300 + 1), background) << row;  // the gap above it
  }
  const QImage five = RosterCapture::drawGallery(twelve.mid(0, 5));
  EXPECT_NE(five.pixel(200, 450 + 6), background);
  EXPECT_EQ(five.pixel(600, 450 + 6), background);
  EXPECT_EQ(five.pixel(200, 450 + 1), background);
}
