#include "app/Harness.h"
#include "app/ZoneWatchService.h"
#include "segments/ZoneDisk.h"
#include "segments/ZoneLedger.h"
#include "support/Utf8.h"

#include <QFileInfo>
#include <gtest/gtest.h>

// The zone watch as the running application has it: the tick's Segments
// service, the recorder it stops, the recordings folder, the stored ledger.

namespace {
const QByteArray kAbroad = "2026-11-08_21-15-00+0300.aac";
const QByteArray kHome = "2026-11-08_13-15-00-0500.aac";

struct ZoneWatchFixture {
  QString root = TestEnv::freshDir(s("zonewatch"));
  QString recordings = root + s("/Recordings");
  UserDefaults defaults{root + s("/settings.json")};
  FakeClock clock{1'797'000'000.5, 0};
  FakeLogSink sink;
  ZoneWatchFixture() {
    AppLog::setSink(&sink);
    TestEnv::writeFile(recordings + s("/") + QString::fromLatin1(kAbroad), "istanbul audio");
  }
  ~ZoneWatchFixture() { AppLog::setSink(nullptr); }
  QByteArray movesLog() const { return TestEnv::readFile(recordings + s("/Transcripts/zone-moves.jsonl")); }
  QStringList zoneLines() const { return sink.lines().filter(s("Quillon: zones")); }
  bool has(const QByteArray& name) const { return QFileInfo::exists(recordings + s("/") + QString::fromLatin1(name)); }
};
}  // namespace

TEST(ZoneWatch, AChangeRenamesIntoTheNewZoneWithOneLineEachAndASummary) {
  ZoneWatchFixture f;
  const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
  checkSegmentZones(s("zone changed to America/New_York"), {f.recordings, &f.defaults, f.clock.now(), newYork});
  EXPECT_TRUE(f.has(kHome));
  EXPECT_EQ(f.movesLog(), "{\"at\":1797000000,\"dir\":\"" + f.recordings.toUtf8().replace("/", "\\/") +
                              "\",\"from\":\"" + kAbroad + "\",\"to\":\"" + kHome +
                              "\",\"zone\":\"America\\/New_York\"}\n");
  EXPECT_EQ(f.zoneLines(),
            QStringList{s("Quillon: zones (zone changed to America/New_York): 1 file(s) renamed into America/New_York, 0 skipped")});
  const SegmentZones::Ledger stored = SegmentZones::load(f.defaults);
  EXPECT_EQ(stored, (SegmentZones::Ledger{{0, s("America/New_York")}}));

  // The next check in the same zone finds nothing: no line, no summary, the
  // stored ledger not even rewritten.
  const QString settingsFile = f.root + s("/settings.json");
  const auto written = SegmentZones::fileID(settingsFile);  // settings are replaced whole when written
  const QByteArray bytes = TestEnv::readFile(settingsFile);
  checkSegmentZones(s("launch"), {f.recordings, &f.defaults, f.clock.now() + 60, newYork});
  EXPECT_EQ(f.zoneLines().size(), 1);
  EXPECT_EQ(f.movesLog().count('\n'), 1);
  EXPECT_EQ(TestEnv::readFile(settingsFile), bytes);
  EXPECT_EQ(SegmentZones::fileID(settingsFile), written);
}

TEST(ZoneWatch, ACheckThatRenamesNothingWritesNothingEvenWhenItSkips) {
  ZoneWatchFixture f;
  TestEnv::writeFile(f.recordings + s("/") + QString::fromLatin1(kHome), "already here");
  checkSegmentZones(s("launch"), {f.recordings, &f.defaults, f.clock.now(), QTimeZone(QByteArrayLiteral("America/New_York"))});
  EXPECT_TRUE(f.has(kAbroad));
  EXPECT_EQ(f.zoneLines(), QStringList{s("Quillon: zones: skipped ") + QString::fromLatin1(kAbroad) + s(": its new name is taken")});
  EXPECT_FALSE(QFileInfo::exists(f.recordings + s("/Transcripts/zone-moves.jsonl")));
}

TEST(ZoneWatch, AZoneChangeStopsTheRunningRecorderBeforeAnyRename) {
  ZoneWatchFixture f;
  TestEnv::ScopedZone istanbul("Europe/Istanbul");
  FakeCapture capture;
  capture.isRunning = true;
  std::vector<bool> abroadWhenStopped;
  capture.onStop = [&] { abroadWhenStopped.push_back(f.has(kAbroad)); };
  ZoneWatchService zones(f.defaults, capture, f.clock);
  zones.setRecordingsFolder([&] { return f.recordings; });

  zones.watchSegmentZones();  // the first tick: the launch check, nothing to move here
  zones.watchSegmentZones();
  EXPECT_TRUE(f.has(kAbroad));
  EXPECT_TRUE(abroadWhenStopped.empty());
  {
    TestEnv::ScopedZone home("America/New_York");
    zones.watchSegmentZones();
    EXPECT_EQ(abroadWhenStopped, std::vector<bool>{true});
    EXPECT_TRUE(f.has(kHome));
    EXPECT_TRUE(f.zoneLines().contains(
        s("Quillon: zones (zone changed to America/New_York): 1 file(s) renamed into America/New_York, 0 skipped")));
    zones.watchSegmentZones();
    EXPECT_EQ(capture.stops, 1);
  }
}
