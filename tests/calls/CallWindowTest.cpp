// The call-window readers against a real accessibility bus (at-spi2-core on a
// private session bus), a private X server and tesseract.
#include "MeetingWindowHost.h"
#include "calls/MeetingWindowFinder.h"
#include "calls/RosterCapture.h"
#include "calls/SnapshotTaker.h"
#include "core/Scheduler.h"
#include "platform/accessibility/AtSpiAccessibility.h"
#include "platform/log/FakeLogSink.h"
#include "platform/vision/FakeTextRecognizer.h"
#include "platform/vision/TesseractRecognizer.h"
#include "platform/windows/X11TopLevelWindows.h"
#include "support/Utf8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <future>
#include <gtest/gtest.h>

namespace {

// The meeting window's rows reach the accessibility bus some moments after it shows.
QStringList descriptionsOnceThere(const AtSpiAccessibility& a) {
  QStringList got;
  TestEnv::waitFor([&] {
    got = RosterCapture::zoomDescriptions(a);
    return got.size() >= 4;
  }, 60000);
  return got;
}

int matching(const QStringList& names) {
  int n = 0;
  for (const char* want : {"Test Person", "Sample Attendee", "Avery Example", "Jordan Sample", "Morgan Tester",
                           "Casey Dummy", "Riley Placeholder", "Quinn Fixture", "Harper Mockup", "Rowan Stub",
                           "Emery Draft", "Parker Proof"})
    if (std::any_of(names.begin(), names.end(),
                    [&](const QString& n) { return RosterCapture::key(n) == RosterCapture::key(s(want)); }))
      ++n;
  return n;
}
}  // namespace

TEST(CallWindowAccessibility, ReadsTheParticipantRowsInTreeOrderAndSkipsTheHomeWindow) {
  MeetingWindowHost zoom(s("--rows"));
  ASSERT_TRUE(zoom.ready());
  AtSpiAccessibility a;
  const QStringList got = descriptionsOnceThere(a);
  EXPECT_EQ(got, (QStringList{s("Search, Search"), s("Avery Example (Host), Computer audio unmuted, Video on"),
                              s("Jordan Sample, Computer audio muted, Video off"),
                              s("Zoë Fixture, Computer audio muted, Video on, active speaker")}));
  EXPECT_EQ(RosterCapture::names(got), (QStringList{s("Avery Example"), s("Jordan Sample"), s("Zoë Fixture")}));
  // As the roster beat reads: on a pool thread.
  auto onPool = std::async(std::launch::async, [&a] { return RosterCapture::zoomDescriptions(a); });
  EXPECT_EQ(onPool.get(), got);
}

TEST(CallWindowAccessibility, NoMeetingAppGivesNothing) {
  AtSpiAccessibility a;
  EXPECT_TRUE(RosterCapture::zoomDescriptions(a).isEmpty());
}

// Run by the test below in a child without any session bus.
TEST(CallWindowAccessibility, WithoutABusChild) {
  if (qEnvironmentVariableIsEmpty("QUILLON_NO_BUS_CHILD")) GTEST_SKIP() << "run by WithoutABusTheAnswerIsEmpty";
  FakeLogSink sink;
  AppLog::setSink(&sink);
  AtSpiAccessibility a;
  EXPECT_TRUE(RosterCapture::zoomDescriptions(a).isEmpty());
  EXPECT_TRUE(RosterCapture::zoomDescriptions(a).isEmpty());
  EXPECT_EQ(sink.lines().filter(s("no accessibility bus")).size(), 1);
  AppLog::setSink(nullptr);
}

TEST(CallWindowAccessibility, WithoutABusTheAnswerIsEmptyLoggedOnce) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(s("QUILLON_NO_BUS_CHILD"), s("1"));
  env.insert(s("DBUS_SESSION_BUS_ADDRESS"), s("unix:path=") + TestEnv::freshDir() + s("/no-bus"));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {s("--gtest_filter=CallWindowAccessibility.WithoutABusChild")});
  ASSERT_TRUE(child.waitForFinished(120000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST(CallWindowPicture, AGalleryWindowGivesItsNames) {
  MeetingWindowHost zoom(s("--gallery"));
  ASSERT_TRUE(zoom.ready());
  X11TopLevelWindows windows;
  TesseractRecognizer text;
  QStringList names;
  TestEnv::waitFor([&] {
    names = RosterCapture::ocrCallWindow(windows, text);
    return !names.isEmpty();
  }, 60000);
  EXPECT_GE(matching(names), 10) << names.join(s(", ")).toStdString();
}

// Another application's window in front of most of the meeting: the
// meeting window's own contents are read, not what the screen shows.
TEST(CallWindowPicture, ACoveredGalleryWindowStillGivesItsNames) {
  MeetingWindowHost zoom(s("--gallery"));
  ASSERT_TRUE(zoom.ready());
  MeetingWindowHost cover(s("--cover"), s("quillon"));
  ASSERT_TRUE(cover.ready());
  X11TopLevelWindows windows;
  TesseractRecognizer text;
  QStringList names;
  TestEnv::waitFor([&] {
    names = RosterCapture::ocrCallWindow(windows, text);
    return matching(names) >= 10;
  }, 60000);
  EXPECT_GE(matching(names), 10) << names.join(s(", ")).toStdString();
}

TEST(CallWindowPicture, ASlideWindowGivesNone) {
  MeetingWindowHost zoom(s("--slide"));
  ASSERT_TRUE(zoom.ready());
  X11TopLevelWindows windows;
  TesseractRecognizer text;
  // The window is listed and pictured: what it shows is not a gallery.
  ASSERT_TRUE(TestEnv::waitFor([&] {
    for (const TopWindow& w : windows.windows())
      if (w.title == s("Zoom Meeting") && w.viewable) return !windows.capture(w.id, {1600, 900}).isNull();
    return false;
  }, 60000));
  EXPECT_TRUE(RosterCapture::ocrCallWindow(windows, text).isEmpty());
}

TEST(CallWindowPicture, ASmallWindowIsNeverACandidate) {
  MeetingWindowHost zoom(s("--small"));
  ASSERT_TRUE(zoom.ready());
  X11TopLevelWindows windows;
  std::vector<TopWindow> listed;
  ASSERT_TRUE(TestEnv::waitFor([&] {
    listed = windows.windows();
    return std::any_of(listed.begin(), listed.end(), [](const TopWindow& w) { return w.viewable && w.pid > 0; });
  }, 60000));
  const auto it = std::find_if(listed.begin(), listed.end(), [](const TopWindow& w) { return w.viewable && w.pid > 0; });
  EXPECT_EQ(it->binary, s("zoom"));
  EXPECT_EQ(it->title, s("Zoom Meeting"));
  EXPECT_EQ(it->frame.size(), QSize(400, 250));
  EXPECT_TRUE(it->normal);
  const auto candidates = MeetingWindowFinder::candidates(listed, [](const QString& b) { return b; });
  EXPECT_TRUE(candidates.empty());
  FakeTextRecognizer never;
  EXPECT_TRUE(RosterCapture::ocrCallWindow(windows, never).isEmpty());
  EXPECT_EQ(never.calls, 0);
}

// The taker as the application runs it: the real window list, capture,
// recognition and timers, a third of a second between cycles.
TEST(CallWindowSlides, EachNewSlideOfTheWindowIsFiledAndABuildReplacesItsSlide) {
  MeetingWindowHost zoom(s("--slides"));
  ASSERT_TRUE(zoom.ready());
  FakeLogSink log;
  AppLog::setSink(&log);
  X11TopLevelWindows windows;
  TesseractRecognizer text;
  MainScheduler scheduler;
  const QString folder = TestEnv::freshDir() + s("/Snapshots/2026-10-07");
  SnapshotTaker taker(folder, {&windows, &text, &scheduler, [] { return true; }});
  taker.interval = taker.idleInterval = 0.3;
  taker.start();
  auto filed = [&](size_t n) { return TestEnv::waitFor([&] { return taker.snapshots().size() == n; }, 120000); };
  ASSERT_TRUE(filed(1)) << taker.state().line().toStdString() << " candidates " << taker.candidates().size();
  const SnapshotTaker::Snapshot first = taker.snapshots()[0];
  EXPECT_TRUE(QFileInfo(first.url).fileName().startsWith(s("01-"))) << first.url.toStdString();
  EXPECT_EQ(QImage(first.url).size(), QSize(1600, 900));
  for (const char* word : {"Pipeline", "review", "quarter"})
    EXPECT_TRUE(first.text.contains(s(word))) << first.text.toStdString();
  EXPECT_EQ(taker.state(), SnapshotTaker::State::watching(s("Zoom")));

  ASSERT_TRUE(zoom.send("next"));
  ASSERT_TRUE(filed(2));
  const SnapshotTaker::Snapshot second = taker.snapshots()[1];
  EXPECT_TRUE(QFileInfo(second.url).fileName().startsWith(s("02-")));
  EXPECT_TRUE(second.text.contains(s("Hiring"))) << second.text.toStdString();

  ASSERT_TRUE(zoom.send("build"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return taker.snapshots().size() == 2 && taker.snapshots()[1].id != second.id; },
                               120000))
      << log.lines().join('\n').toStdString();
  const SnapshotTaker::Snapshot built = taker.snapshots()[1];
  EXPECT_TRUE(QFileInfo(built.url).fileName().startsWith(s("02-")));
  EXPECT_TRUE(built.text.contains(s("March"))) << built.text.toStdString();
  EXPECT_EQ(QDir(folder).entryList({s("*.png")}, QDir::Files).size(), 2);
  taker.stop();
  AppLog::setSink(nullptr);
}
