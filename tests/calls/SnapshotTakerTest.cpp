// The snapshot taker's cycles on the fake window list, text recognizer and
// scheduler; the pool and the main loop are the real ones.
#include "calls/SnapshotTaker.h"
#include "platform/log/FakeLogSink.h"
#include "platform/vision/FakeTextRecognizer.h"
#include "platform/windows/FakeTopLevelWindows.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {
using State = SnapshotTaker::State;

QImage uniform(QSize size, int grey) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(grey, grey, grey));
  return image;
}

// Returns a one-element list: n words, first0 up to first(n-1), joined by spaces on a single line.
QStringList words(const char* first, int n) {
  QStringList out;
  for (int i = 0; i < n; ++i) out << QStringLiteral("%1%2").arg(QLatin1String(first)).arg(i);
  return {out.join(QLatin1Char(' '))};
}

class SnapshotTakerTest : public ::testing::Test {
 protected:
  // The permission callback reads the member at call time, so a test can change it before calling
  // start; onChange counts notices and onKept records every filing.
  void SetUp() override {
    AppLog::setSink(&log);
    taker = std::make_unique<SnapshotTaker>(
        folder, SnapshotTaker::Services{&windows, &text, &scheduler, [this] { return permission; }});
    taker->onChange = [this] { ++changes; };
    taker->onKept = [this](const SnapshotTaker::Snapshot& s) { kept.push_back(s); };
  }
  void TearDown() override {
    // Same order as the other suite: the taker goes, then the pool is drained, then the sink is
    // detached.
    taker.reset();
    QThreadPool::globalInstance()->waitForDone();
    AppLog::setSink(nullptr);
  }

  // One cycle: the scheduler reaches it, then its pool work answers.
  void cycle() {
    scheduler.advance(taker->pace());
    ASSERT_TRUE(TestEnv::waitFor([this] { return !taker->busy(); }, 60000));
  }
  void cycles(int n) {
    for (int i = 0; i < n; ++i) cycle();
  }
  // A call window of 1440 x 900 showing one grey with these words on it.
  void show(int grey, const QStringList& lines, uint32_t id = 7, QSize size = {1440, 900}) {
    TopWindow w;
    w.id = id;
    w.pid = 4242;
    w.binary = QStringLiteral("zoom");
    w.title = QStringLiteral("Zoom Meeting");
    w.frame = QRect(QPoint(0, 0), size);
    w.viewable = w.normal = true;
    windows.list = {w};
    windows.pictures[id] = uniform(size, grey);
    text.answer = lines;
  }
  // Expected path: a two-digit number, a dash, the time as HHmmss in the local zone (UTC here),
  // then ".png"; number 1 at 14:00:00 gives "01-140000.png".
  QString fileAt(int number, double t) const {
    return folder + QStringLiteral("/%1-%2.png")
                        .arg(number, 2, 10, QLatin1Char('0'))
                        .arg(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toString(QStringLiteral("HHmmss")));
  }
  QStringList pngs() const { return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name); }

  TestEnv::ScopedZone zone{"UTC"};
  FakeLogSink log;
  FakeClock clock{1'780'000'000};
  FakeScheduler scheduler{clock};
  FakeTopLevelWindows windows;
  FakeTextRecognizer text;
  bool permission = true;
  QString folder = TestEnv::freshDir() + QStringLiteral("/Snapshots/2026-05-28");
  std::unique_ptr<SnapshotTaker> taker;
  int changes = 0;
  std::vector<SnapshotTaker::Snapshot> kept;
};
}  // namespace

TEST_F(SnapshotTakerTest, WithoutAMeetingWindowItWaitsAtTheIdlePaceAndSaysSoEachCycle) {
  // A window from an unlisted binary titled "Notes" is not taken for a meeting window.
  TopWindow editor;
  editor.id = 3;
  editor.binary = QStringLiteral("made-up-editor");
  editor.title = QStringLiteral("Notes");
  editor.frame = {0, 0, 1600, 900};
  editor.viewable = editor.normal = true;
  windows.list = {editor};
  taker->start();
  EXPECT_TRUE(QDir(folder).exists());
  for (int i = 1; i <= 3; ++i) {
    const int before = changes;
    cycle();
    EXPECT_EQ(taker->state(), State::waitingForWindow());
    EXPECT_FALSE(taker->watchedWindow());
    EXPECT_EQ(taker->pace(), 10);
    // Every waiting cycle reports a change, even when the state stays the same.
    EXPECT_EQ(changes, before + 1) << i;
  }
  // The listed window is still reported as a candidate although none is watched.
  EXPECT_EQ(taker->candidates().size(), 1u);
  EXPECT_EQ(taker->state().line(), QStringLiteral("Waiting for a meeting window"));
}

TEST_F(SnapshotTakerTest, FilesAStillSlideOnceAtTwicePointSizeAndReadsItOnce) {
  show(200, words("alpha", 12));
  taker->start();
  cycle();
  EXPECT_EQ(taker->state(), State::watching(QStringLiteral("Zoom")));
  EXPECT_EQ(taker->state().line(), QStringLiteral("Taking snapshots of Zoom"));
  ASSERT_TRUE(taker->watchedWindow());
  EXPECT_EQ(taker->watchedWindow()->id, 7u);
  // While watching, the pace drops to 2; the capture is made at twice the window's size, 1440 x
  // 900 becoming 2880 x 1800.
  EXPECT_EQ(taker->pace(), 2);
  EXPECT_EQ(windows.lastCaptureSize, QSize(2880, 1800));
  cycle();
  // After two captures the picture has not yet settled, so nothing has been read; the third
  // capture reads and files it.
  EXPECT_EQ(text.calls, 0);
  cycle();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].url, fileAt(1, clock.now()));
  EXPECT_EQ(kept[0].takenAt, clock.now());
  EXPECT_EQ(kept[0].text, words("alpha", 12).join('\n'));
  EXPECT_EQ(QImage(kept[0].url).size(), QSize(2880, 1800));
  // The filed picture is readable neither by its group nor by others.
  EXPECT_EQ(QFile::permissions(kept[0].url) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  EXPECT_EQ(taker->snapshots(), kept);
  // Four more captures of the same picture bring no second read and no second file.
  cycles(4);
  EXPECT_EQ(text.calls, 1);
  EXPECT_EQ(kept.size(), 1u);

  // A window wider than 1920 is captured 3840 wide.
  show(200, words("alpha", 12), 8, {2560, 1440});
  cycle();
  // 2560 x 1440 scales to 3840 wide with its aspect kept, so 2160 high.
  EXPECT_EQ(windows.lastCaptureSize, QSize(3840, 2160));
}

TEST_F(SnapshotTakerTest, ABuildReplacesTheLastSnapshotUnderItsNumberAndAFlipBackIsSkipped) {
  taker->start();
  show(200, words("alpha", 12));
  cycles(3);
  // A different grey and words give a second snapshot, numbered 02.
  show(90, words("beta", 12));
  cycles(3);
  ASSERT_EQ(pngs().size(), 2u);
  const QString second = fileAt(2, clock.now());
  EXPECT_EQ(taker->snapshots().back().url, second);

  QStringList build = words("beta", 12);
  build << QStringLiteral("gamma delta");
  // The beta words plus two more at a near grey are a build: snapshot 2 is replaced under its
  // number, but the time part of the name changes, so the old file is deleted and a new one
  // written.
  show(93, build);
  cycles(3);
  ASSERT_EQ(taker->snapshots().size(), 2u);
  EXPECT_EQ(taker->snapshots().back().url, fileAt(2, clock.now()));
  EXPECT_NE(second, fileAt(2, clock.now()));
  EXPECT_FALSE(QFile::exists(second));
  EXPECT_EQ(pngs(), (QStringList{QFileInfo(taker->snapshots()[0].url).fileName(),
                                 QFileInfo(taker->snapshots()[1].url).fileName()}));
  // Each filing calls onKept, the replacement included, so three calls for two snapshots.
  EXPECT_EQ(kept.size(), 3u);

  // Alpha at grey 201 looks like snapshot 1 and is skipped with its reason logged.
  show(201, words("alpha", 12));
  cycles(3);
  EXPECT_EQ(taker->snapshots().size(), 2u);
  EXPECT_TRUE(log.lines().contains(QStringLiteral("Quillon snapshot skipped: looks the same as snapshot 1")))
      << log.lines().join('\n').toStdString();
}

TEST_F(SnapshotTakerTest, ARemovedSlideGoesWithItsFileAndIsFiledAgainWhenShownAgain) {
  taker->start();
  show(200, words("alpha", 12));
  cycles(3);
  show(90, words("beta", 12));
  cycles(3);
  show(20, words("gamma", 12));
  cycles(3);
  ASSERT_EQ(taker->snapshots().size(), 3u);
  const SnapshotTaker::Snapshot second = taker->snapshots()[1];
  const int before = changes;
  // Removing deletes the file, drops it from the list and reports one change; removing it again
  // changes nothing.
  taker->remove(second);
  EXPECT_EQ(changes, before + 1);
  EXPECT_FALSE(QFile::exists(second.url));
  EXPECT_EQ(taker->snapshots().size(), 2u);
  taker->remove(second);  // no longer there: nothing happens
  EXPECT_EQ(taker->snapshots().size(), 2u);

  // After its removal the beta slide no longer matches anything kept, so it is filed again, as
  // number 3.
  show(90, words("beta", 12));
  cycles(3);
  ASSERT_EQ(taker->snapshots().size(), 3u);
  EXPECT_EQ(taker->snapshots()[2].url, fileAt(3, clock.now()));
  EXPECT_EQ(pngs().size(), 3u);
}

TEST_F(SnapshotTakerTest, AClosedWindowIsNoLongerWatched) {
  show(200, words("alpha", 12));
  taker->start();
  cycle();
  ASSERT_TRUE(taker->watchedWindow());
  // With the window gone, one cycle returns the taker to waiting at the idle pace of 10.
  windows.list.clear();
  cycle();
  EXPECT_EQ(taker->state(), State::waitingForWindow());
  EXPECT_FALSE(taker->watchedWindow());
  EXPECT_EQ(taker->pace(), 10);
}

TEST_F(SnapshotTakerTest, WithoutAWindowListItHasFailedAndAMissingPermissionOutlivesAStop) {
  show(200, words("alpha", 12));
  windows.availableAnswer = false;
  taker->start();
  cycle();
  // The failed state carries its reason, and its line adds the "Snapshots paused: " prefix.
  EXPECT_EQ(taker->state(), State::failed(QStringLiteral("the window list is not available on this desktop")));
  EXPECT_EQ(taker->state().line(), QStringLiteral("Snapshots paused: the window list is not available on this desktop"));
  EXPECT_EQ(taker->pace(), 10);
  // Stop turns a failed taker off and leaves no cycle scheduled.
  taker->stop();
  EXPECT_EQ(taker->state(), State::off());
  EXPECT_EQ(scheduler.pending(), 0u);

  permission = false;
  taker->start();
  // Without permission, start goes straight to needsPermission, and stop leaves that state in
  // place.
  EXPECT_EQ(taker->state(), State::needsPermission());
  cycle();
  EXPECT_EQ(taker->state().line(), QStringLiteral("Turn on screen capture for Quillon to take snapshots"));
  taker->stop();
  EXPECT_EQ(taker->state(), State::needsPermission());
}

TEST_F(SnapshotTakerTest, StartingTwiceRunsOneLoopAndAnAnswerAfterStopIsDropped) {
  show(200, words("alpha", 12));
  taker->start();
  taker->start();
  // A second start adds no second scheduled cycle, and after two cycles still exactly one is
  // pending.
  EXPECT_EQ(scheduler.pending(), 1u);
  cycles(2);
  EXPECT_EQ(scheduler.pending(), 1u);
  // The third capture is on its way when the taker stops.
  scheduler.advance(taker->pace());
  // busy shows the capture's pool work is under way when stop is called.
  ASSERT_TRUE(taker->busy());
  taker->stop();
  // Draining the pool and the event loop twice lets the interrupted work finish and any reply it
  // posts be delivered; after stop it is dropped, with nothing read, kept or scheduled.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(taker->state(), State::off());
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(text.calls, 0);
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(SnapshotTakerTest, ARefusedWriteFilesNothingAndTheSlideCanBeFiledLater) {
  show(200, words("alpha", 12));
  taker->start();
  cycles(2);
  // A folder stands where the file would go.
  const QString blocked = fileAt(1, clock.now() + taker->pace());
  ASSERT_TRUE(QDir().mkpath(blocked));
  cycle();
  // The text was read, but the write failed: nothing is kept and no line mentioning a snapshot is
  // logged.
  EXPECT_EQ(text.calls, 1);
  EXPECT_TRUE(kept.empty());
  EXPECT_TRUE(taker->snapshots().empty());
  EXPECT_TRUE(log.lines().filter(QStringLiteral("snapshot")).isEmpty()) << log.lines().join('\n').toStdString();
  ASSERT_TRUE(QDir(blocked).removeRecursively());

  // A different picture breaks the stillness, so alpha must settle over three fresh cycles before
  // it is filed, again as number 1.
  show(120, words("other", 3));
  cycle();
  show(200, words("alpha", 12));
  cycles(3);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].url, fileAt(1, clock.now()));
  EXPECT_TRUE(QFile::exists(kept[0].url));
}

TEST(SnapshotPictures, AThumbnailIsTheWholePictureIn576GreyBytesRowByRow) {
  for (const QImage& picture : {uniform({1, 1}, 9), uniform({3840, 2160}, 9), QImage()})
    EXPECT_EQ(SnapshotTaker::thumbnail(picture).size(), 576) << picture.width();
  EXPECT_EQ(SnapshotTaker::thumbnail(QImage()), QByteArray(576, 0));
  // Black above, white below: the first row is dark and the last light.
  QImage halves = uniform({640, 360}, 255);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 640; ++x) halves.setPixel(x, y, qRgb(0, 0, 0));
  const QByteArray thumb = SnapshotTaker::thumbnail(halves);
  // Bytes 0 and 31 fall in the black top half and byte 575 in the white bottom half.
  EXPECT_EQ(static_cast<uchar>(thumb[0]), 0);
  EXPECT_EQ(static_cast<uchar>(thumb[31]), 0);
  EXPECT_EQ(static_cast<uchar>(thumb[575]), 255);
  EXPECT_EQ(SnapshotTaker::thumbnail(uniform({1440, 900}, 200)), QByteArray(576, static_cast<char>(200)));
}
