#include "DesktopHarness.h"
#include "app/RecorderCapture.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/web/FakeWebConsole.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <gtest/gtest.h>

// The tray's start and the page's "Start recording", through the shell's
// own menu and command dispatch, with the real recorder beside a private
// sound server (the other start paths run in the real application). System
// audio stays on, as a new owner has it.

namespace {
struct RealRecorder {
  MainScheduler scheduler;
  PulseAudioSystem audio;
  Recorder recorder{audio, scheduler, nullptr};
  RecorderCapture capture{recorder, audio, nullptr};
  ~RealRecorder() { recorder.stop(); }
};

void trigger(QMenu& menu, const QString& title) {
  for (QAction* a : menu.actions())
    if (a->text() == title) a->trigger();
}
}  // namespace

TEST(StartPaths, TheTraysStartAndThePagesStartWriteASegment) {
  for (const char* path : {"tray", "page"}) {
    SCOPED_TRACE(path);
    RealRecorder real;
    FakeWebConsole web;
    DesktopHarness d(web, nullptr, {}, {}, &real.capture);
    d.h.launch();
    web.finishLoad();
    ASSERT_TRUE(d.h.app->settings.systemAudioEnabled);
    if (QByteArray(path) == "tray") {
      d.tray.onMenu = [](QMenu& menu) { trigger(menu, QStringLiteral("Start recording")); };
      d.tray.click(StatusTray::Click::secondary);
    } else {
      web.navigate(QUrl(QStringLiteral("ktrcap://start")));
    }
    EXPECT_TRUE(TestEnv::waitFor(
        [&] { return !QDir(d.h.recordings()).entryList({QStringLiteral("*.aac")}, QDir::Files).isEmpty(); }, 10000));
    EXPECT_TRUE(d.h.app->recording());
  }
}
