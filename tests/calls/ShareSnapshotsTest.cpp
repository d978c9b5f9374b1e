// The snapshot coordinator: its takers across days, folders and the setting,
// the screening and the index of what they file, the thumbnails and the guard
// on opening a snapshot. The takers run on the fake window list, text
// recognizer and scheduler, with the real pool and main loop.
#include "calls/ShareSnapshots.h"
#include "core/JsonLines.h"
#include "platform/log/FakeLogSink.h"
#include "platform/vision/FakeTextRecognizer.h"
#include "platform/windows/FakeTopLevelWindows.h"
#include "support/TestEnv.h"
#include "support/TinyDisk.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThreadPool>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
using Snapshot = SnapshotTaker::Snapshot;
using Kind = SnapshotTaker::State::Kind;

// The log sink is installed before each test and detached after it, and the coordinator under test
// is built from the fixture's window list, text recognizer and scheduler.
class ShareSnapshotsTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLog::setSink(&log); }
  void TearDown() override {
    // The coordinator goes first, then the global pool is drained, and only then is the sink
    // detached, so pool work still running when a test ends finishes before the sink is removed.
    snaps.reset();
    QThreadPool::globalInstance()->waitForDone();
    AppLog::setSink(nullptr);
  }

  void reconcile(bool recording, bool enabled, const QString& dir) {
    // Every reconcile passes the fixture clock's current time, so advancing that clock is what
    // moves the taker on to another day's folder.
    snaps->reconcile(recording, enabled, dir, clock.now());
  }
  // One cycle of the running taker: the scheduler reaches it, then its pool work answers.
  void cycles(int n) {
    for (int i = 0; i < n; ++i) {
      // Advancing by the taker's own pace reaches exactly its next cycle; waitFor then polls up to
      // 60 s for the pool work. An ASSERT inside this void helper returns only from the helper,
      // not from the test.
      scheduler.advance(snaps->taker()->pace());
      ASSERT_TRUE(TestEnv::waitFor([this] { return !snaps->taker()->busy(); }, 60000));
    }
  }
  // A "Zoom Meeting" window showing one grey, read as these lines.
  void show(int grey, const QStringList& lines) {
    // The picture is keyed by the window id, so a capture of window 7 returns this fill; the
    // recognizer answers these lines whatever the picture.
    TopWindow w;
    w.id = 7;
    w.pid = 4242;
    w.binary = s("zoom");
    w.title = s("Zoom Meeting");
    w.frame = {0, 0, 1440, 900};
    w.viewable = w.normal = true;
    windows.list = {w};
    QImage picture(w.frame.size(), QImage::Format_RGB32);
    picture.fill(QColor(grey, grey, grey));
    windows.pictures[w.id] = picture;
    text.answer = lines;
  }
  // The index sits inside the running taker's folder, so a taker must exist when this is called.
  QString index() const { return snaps->taker()->folder() + s("/snapshots.jsonl"); }
  QStringList files(const char* pattern) const {
    return QDir(snaps->taker()->folder()).entryList({s(pattern)}, QDir::Files, QDir::Name);
  }

  TestEnv::ScopedZone zone{"UTC"};
  FakeLogSink log;
  FakeClock clock{1'791'400'000};  // 2026-10-07 19:06:40 UTC
  FakeScheduler scheduler{clock};
  FakeTopLevelWindows windows;
  FakeTextRecognizer text;
  QString root = TestEnv::freshDir();
  // Declared after the window list, recognizer and scheduler, so those exist before the
  // coordinator is built and outlive it; the permission check here always answers true.
  std::unique_ptr<ShareSnapshots> snaps =
      std::make_unique<ShareSnapshots>(SnapshotTaker::Services{&windows, &text, &scheduler, [] { return true; }});
};

const QStringList kSlide{s("Quarterly plan: revenue grew in every region"), s("Hiring two engineers and a designer")};

// A slide-like picture drawn without fonts (this suite has no GUI application).
QImage picture(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  // A corner-to-corner gradient plus a dark red block gives the picture varied content, so the PNG
  // and JPEG sizes compared later are those of a real image rather than one flat colour.
  QLinearGradient shade(0, 0, size.width(), size.height());
  shade.setColorAt(0, Qt::white);
  shade.setColorAt(1, QColor(40, 90, 160));
  painter.fillRect(image.rect(), shade);
  painter.fillRect(QRect(size.width() / 10, size.height() / 3, size.width() / 4, size.height() / 8), Qt::darkRed);
  return image;
}

// Only the path, time and text are set; every other snapshot field keeps its default.
Snapshot snapshotAt(const QString& dir, const QString& name, double t, const QString& words) {
  Snapshot snap;
  snap.url = dir + QLatin1Char('/') + name;
  snap.takenAt = t;
  snap.text = words;
  return snap;
}
}  // namespace

TEST_F(ShareSnapshotsTest, OneTakerWhileRecordingWithTheSettingOnPerDayAndFolder) {
  // A taker exists only while both recording and the setting are on; either alone gives none.
  reconcile(false, true, root);
  EXPECT_FALSE(snaps->taker());
  reconcile(true, false, root);
  EXPECT_FALSE(snaps->taker());

  reconcile(true, true, root);
  const auto first = snaps->taker();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->folder(), root + s("/Snapshots/2026-10-07"));
  EXPECT_TRUE(QDir(first->folder()).exists());
  EXPECT_NE(first->state().kind, Kind::off);
  // One second later on the same day, reconcile keeps the very same taker object.
  clock.advance(1);
  reconcile(true, true, root);
  EXPECT_EQ(snaps->taker(), first);

  // Each way of ending stops the running taker in that very call.
  for (const auto& [recording, enabled] : {std::pair{false, true}, std::pair{true, false}}) {
    reconcile(true, true, root);
    const auto running = snaps->taker();
    reconcile(recording, enabled, root);
    EXPECT_FALSE(snaps->taker());
    EXPECT_EQ(running->state().kind, Kind::off);
    EXPECT_FALSE(running->busy());
  }

  reconcile(true, true, root);
  const auto today = snaps->taker();
  // 86400 s is one day; the next reconcile replaces the taker with one in the following day's
  // folder and turns the old one off.
  clock.advance(86'400);
  reconcile(true, true, root);
  ASSERT_TRUE(snaps->taker());
  EXPECT_NE(snaps->taker(), today);
  EXPECT_EQ(today->state().kind, Kind::off);
  EXPECT_EQ(snaps->taker()->folder(), root + s("/Snapshots/2026-10-08"));

  const QString other = TestEnv::freshDir();
  // Changing the recordings folder mid-day moves the taker to the same day's name under the new
  // folder.
  reconcile(true, true, other);
  EXPECT_EQ(snaps->taker()->folder(), other + s("/Snapshots/2026-10-08"));

  // A coordinator that goes leaves no cycle behind.
  snaps.reset();
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(ShareSnapshotsTest, ASlideIsIndexedWithItsThumbnailAGalleryIsDeletedAndARestartNumbersFromOne) {
  reconcile(true, true, root);
  // Before any call window is shown, the status line is empty.
  EXPECT_EQ(snaps->statusLine(), QString());  // waiting for a window
  show(200, kSlide + QStringList{s("Partner referrals up by a third")});
  // The first cycle finds the window; the judge reads a picture only on its third still capture,
  // so this slide is filed at the end of the next two cycles.
  cycles(1);
  EXPECT_EQ(snaps->statusLine(), s("Taking snapshots of Zoom"));
  cycles(2);
  const QStringList first = files("*.png");
  ASSERT_EQ(first.size(), 1) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(first[0].startsWith(s("01-")));
  // The thumbnail takes the snapshot's name without its last suffix, plus "-thumb.jpg".
  EXPECT_EQ(files("*.jpg"), QStringList{QFileInfo(first[0]).completeBaseName() + s("-thumb.jpg")});
  const std::vector<QJsonObject> rows = JsonLines::read(index());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value("app").toString(), s("Zoom"));
  EXPECT_EQ(rows[0].value("file").toString(), first[0]);
  // The index row's text is the recognizer's lines joined with newlines.
  EXPECT_EQ(rows[0].value("text").toString(), text.answer.join('\n'));
  EXPECT_EQ(snaps->statusLine(), s("Taking snapshots of Zoom \u00b7 1 today"));

  // Five names and a button read off a gallery view: no slide.
  show(40, {s("Pat Tester"), s("Sam Sample"), s("Jo Example"), s("Lee Placeholder"), s("Kim Fixture"), s("Mute")});
  cycles(3);
  // Over three cycles of the gallery the skip is logged exactly once, and nothing is added to the
  // folder, the index or the taker's list.
  EXPECT_EQ(log.lines().filter(s("Quillon snapshot skipped: a gallery of names, not a slide")).size(), 1);
  EXPECT_EQ(files("*.png"), first);
  EXPECT_EQ(JsonLines::read(index()).size(), 1u);
  EXPECT_EQ(snaps->taker()->snapshots().size(), 1u);

  // Stopped and started again the same day: a fresh taker numbers from 01 in the same folder.
  reconcile(false, true, root);
  reconcile(true, true, root);
  show(120, {s("Hiring plan for the next quarter with two engineers and one designer")});
  cycles(3);
  // Both files start with "01-" because each taker numbers from one; their time parts differ, and
  // the index gains a second row rather than being rewritten.
  EXPECT_EQ(files("01-*.png").size(), 2) << files("*.png").join(',').toStdString();
  EXPECT_EQ(JsonLines::read(index()).size(), 2u);

  // Without the window list the taker has failed and the console shows nothing.
  windows.availableAnswer = false;
  cycles(1);
  EXPECT_EQ(snaps->taker()->state().kind, Kind::failed);
  EXPECT_EQ(snaps->statusLine(), QString());
}

TEST_F(ShareSnapshotsTest, IndexLinesAreAppendedExactlyAndAFullDiskLeavesTheIndexAsItWas) {
  // With this zone the "at" field carries the local +02:00 offset; the time built below is 14:00
  // local, which is 12:00 UTC.
  const TestEnv::ScopedZone berlin("Europe/Berlin");
  const QString dir = TestEnv::freshDir();
  ASSERT_TRUE(SnapshotTaker::writePNG(picture({1600, 900}), dir + s("/01-140000.png")));
  const double at = QDateTime(QDate(2026, 10, 7), QTime(14, 0), QTimeZone("Europe/Berlin")).toSecsSinceEpoch();
  ShareSnapshots::index(snapshotAt(dir, s("01-140000.png"), at, s("TEST: Agenda")), s("Zoom"));
  const QString file = dir + s("/snapshots.jsonl");
  // One object per line, keys in alphabetical order, ending with a newline; the thumb name is
  // derived from the file name.
  EXPECT_EQ(TestEnv::readFile(file),
            QByteArray(R"({"app":"Zoom","at":"2026-10-07T14:00:00+02:00","file":"01-140000.png","text":"TEST: Agenda",)"
                       R"("thumb":"01-140000-thumb.jpg"})"
                       "\n"));
  EXPECT_TRUE(QFileInfo(dir + s("/01-140000-thumb.jpg")).size() > 0);

  // A second slide (no picture: no thumbnail, the line still names one), after a torn line.
  QFile torn(file);
  ASSERT_TRUE(torn.open(QIODevice::Append));
  // A partial row with no trailing newline, as if an earlier write had been cut short.
  torn.write("{\"app\":\"Zo");
  torn.close();
  ShareSnapshots::index(snapshotAt(dir, s("02-140100.png"), at + 60, s("Q3/Q4")), QString());
  const QList<QByteArray> lines = TestEnv::readFile(file).split('\n');
  // The next row starts on a line of its own after the torn fragment: the first row, the fragment,
  // the new row and the empty string after the final newline make four parts.
  ASSERT_EQ(lines.size(), 4);
  // An empty app name is written as an empty string, and the slash in the text appears escaped as
  // \/.
  EXPECT_EQ(lines[2], QByteArray(R"({"app":"","at":"2026-10-07T14:01:00+02:00","file":"02-140100.png","text":"Q3\/Q4",)"
                                 R"("thumb":"02-140100-thumb.jpg"})"));
  // With no picture on disk no thumbnail file is made, though the row still names one.
  EXPECT_FALSE(QFileInfo::exists(dir + s("/02-140100-thumb.jpg")));

  // In UTC the offset is "Z".
  const TestEnv::ScopedZone utc("UTC");
  // The same moment, 12:00 UTC, is written with a "Z" suffix instead of a numeric offset.
  EXPECT_TRUE(ShareSnapshots::indexLine(snapshotAt(dir, s("x.png"), at, {}), {}).contains("\"at\":\"2026-10-07T12:00:00Z\""));

  TinyDisk disk;
  const QString full = disk.path() + s("/day");
  QDir().mkpath(full);
  TestEnv::writeFile(full + s("/snapshots.jsonl"), "{\"file\":\"01-090000.png\"}\n");
  const QByteArray before = TestEnv::readFile(full + s("/snapshots.jsonl"));
  disk.fill();
  // On the filled disk a row with 20000 characters of text cannot be written; room is made again
  // only after the attempt, and the index must then be byte for byte what it was, with no partial
  // row.
  ShareSnapshots::index(snapshotAt(full, s("02-090100.png"), at, QString(20000, QLatin1Char('x'))), s("Zoom"));
  disk.makeRoom();
  EXPECT_EQ(TestEnv::readFile(full + s("/snapshots.jsonl")), before) << disk.kind();
}

TEST_F(ShareSnapshotsTest, AThumbnailIsAtMost480WideWithItsAspectAndSmallerThanTheSlide) {
  const QString dir = TestEnv::freshDir();
  struct Row {
    QSize in, out;
  };
  // 2880 x 1800 scales by one sixth to 480 x 300; 320 x 180 is already narrow enough and is not
  // enlarged; 1000 x 333 gives 333 * 480 / 1000 = 159.84, which comes out as 160.
  for (const Row& row : {Row{{2880, 1800}, {480, 300}}, Row{{320, 180}, {320, 180}}, Row{{1000, 333}, {480, 160}}}) {
    QImage image(row.in, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir + s("/t.jpg");
    ShareSnapshots::writeThumb(image, path, 480);
    EXPECT_EQ(QImage(path).size(), row.out) << row.in.width();
  }
  // A null image writes no file.
  ShareSnapshots::writeThumb(QImage(), dir + s("/none.jpg"), 480);
  EXPECT_FALSE(QFileInfo::exists(dir + s("/none.jpg")));

  const QImage slide = picture({2880, 1620});
  ASSERT_TRUE(SnapshotTaker::writePNG(slide, dir + s("/01.png")));
  ShareSnapshots::writeThumb(slide, dir + s("/01-thumb.jpg"), 480);
  EXPECT_GT(QFileInfo(dir + s("/01-thumb.jpg")).size(), 0);
  // The JPEG thumbnail of the varied picture must be smaller on disk than its PNG.
  EXPECT_LT(QFileInfo(dir + s("/01-thumb.jpg")).size(), QFileInfo(dir + s("/01.png")).size());
}

TEST_F(ShareSnapshotsTest, OnlyPicturesReallyInsideSnapshotsMayBeOpened) {
  const QString day = root + s("/Snapshots/2026-10-07");
  QDir().mkpath(day);
  for (const char* name : {"/01-140000.png", "/01-140000-thumb.jpg", "/x.command", "/01-140000.PNG", "/snapshots.jsonl"})
    TestEnv::writeFile(day + s(name), "x");
  TestEnv::writeFile(root + s("/2026-10-07_14-00-00.aac"), "x");
  const QString secret = TestEnv::freshDir() + s("/secret.txt");
  TestEnv::writeFile(secret, "private");
  // A link named like a snapshot but pointing at a file outside the recordings folder.
  ASSERT_TRUE(QFile::link(secret, day + s("/evil.png")));

  struct Row {
    QString path;
    bool open;
  };
  // Accepted: an existing .png and -thumb.jpg in a day folder. Refused: a path climbing out with
  // "..", another extension, an upper-case .PNG, a file outside Snapshots, the Snapshots folder
  // itself, the index, the outside link and a missing file.
  for (const Row& row : {Row{day + s("/01-140000.png"), true}, Row{day + s("/01-140000-thumb.jpg"), true},
                         Row{root + s("/Snapshots/../../../etc/passwd.png"), false}, Row{day + s("/x.command"), false},
                         Row{day + s("/01-140000.PNG"), false}, Row{root + s("/2026-10-07_14-00-00.aac"), false},
                         Row{root + s("/Snapshots"), false}, Row{day + s("/snapshots.jsonl"), false},
                         Row{day + s("/evil.png"), false}, Row{day + s("/missing.png"), false}})
    EXPECT_EQ(ShareSnapshots::isSnapshotPath(row.path, root), row.open) << row.path.toStdString();

  // A recordings folder reached through a link still opens its own snapshots.
  const QString linked = TestEnv::freshDir() + s("/rec");
  ASSERT_TRUE(QFile::link(root, linked));
  // The root and the path both go through the same link and are accepted, so both sides are
  // resolved consistently before they are compared.
  EXPECT_TRUE(ShareSnapshots::isSnapshotPath(linked + s("/Snapshots/2026-10-07/01-140000.png"), linked));
}
