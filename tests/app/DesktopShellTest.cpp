/*
 * Drives DesktopShell through DesktopHarness: the tray, the main window and its menus, global hot
 * keys and the web console's ktrcap links. Each action is checked against app settings, saved
 * defaults, recorder counts and the scripts pushed to the page. Each test builds its own desktop
 * and launches it. Most also call finishLoad, since the page is sent its state only after it
 * loads. The quit and auto-follow tests run the real event loop and a real process.
 */
#include "DesktopHarness.h"
#include "platform/web/FakeWebConsole.h"

#include "app/Quit.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <unistd.h>
#include <QApplication>
#include <QDate>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
struct FakeDesktop {
  FakeWebConsole web;
  // web is declared first, so it exists when the harness takes it by reference.
  DesktopHarness d{web};
  // The last script run in the page, or empty before any.
  QString lastScript() const { return web.scripts.isEmpty() ? QString() : web.scripts.last(); }
};
}  // namespace

TEST(DesktopShell, LaunchShowsTheTrayItemTheWindowWithItsMenusAndRegistersTheHotKeys) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  EXPECT_TRUE(d.tray.visible);
  EXPECT_TRUE(d.tray.hasImage());
  EXPECT_EQ(d.tray.tip, QStringLiteral("Quillon: ready to listen"));
  EXPECT_EQ(d.h.defaults.integerForKey(QString::fromLatin1(StatusItem::positionKey)), 300);
  ASSERT_NE(d.shell.host().window(), nullptr);
  // Nothing is hidden on first run, so the window shows at launch.
  EXPECT_TRUE(d.shell.host().window()->isVisible());  // the first run opens it
  EXPECT_EQ(d.shell.host().window()->menuBar()->actions().size(), 6);
  ASSERT_EQ(f.web.loads.size(), 1);
  // One page load, of a file the page script wrote.
  EXPECT_TRUE(QFileInfo(f.web.loads.first()).isFile()) << "the page script wrote no page";
  // Two global hot keys are registered at launch.
  EXPECT_EQ(d.keys.live.size(), 2u);
  EXPECT_TRUE(d.h.logged(QStringLiteral("Marrowby: registerHotKey cmd+shift+r kc=15 mods=768 status=0 OK")));

  // Only a finished load embeds the page and pushes its state, which carries the version given in
  // setup.
  f.web.finishLoad();
  EXPECT_TRUE(d.h.app->ui.uiLoaded);
  EXPECT_TRUE(f.web.scripts.contains(QStringLiteral("document.body.classList.add('embedded')")));
  EXPECT_TRUE(f.lastScript().startsWith(QStringLiteral("window.setState && window.setState({")));
  EXPECT_TRUE(f.lastScript().contains(QStringLiteral("\"version\":\"1.2.3\"")));
}

TEST(DesktopShell, HotKeyAndConsoleCommandsReachTheirActions) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  f.web.finishLoad();
  ASSERT_TRUE(d.h.app->settings.systemAudioEnabled);

  // Key 1 starts a recording; the start lands after this call returns, hence waitFor.
  d.keys.press(1);
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.h.capture.starts == 1; }));
  EXPECT_EQ(d.tray.tip, QStringLiteral("Quillon: listening"));

  f.web.navigate(QUrl(QStringLiteral("ktrcap://menu-pause")));
  EXPECT_TRUE(d.h.app->settings.capturesPaused);
  EXPECT_FALSE(d.h.capture.isRunning);
  EXPECT_EQ(d.tray.tip, QStringLiteral("Quillon: capture paused"));
  EXPECT_TRUE(f.lastScript().contains(QStringLiteral("\"paused\":true")));

  // An empty combo clears the record shortcut: it is stored as none, its global key is dropped and
  // its menu item loses its shortcut.
  f.web.navigate(QUrl(QStringLiteral("ktrcap://setshortcut?combo=")));
  EXPECT_EQ(d.h.defaults.stringForKey(Shortcut::recKey), QStringLiteral("none"));
  EXPECT_EQ(d.keys.live.size(), 1u);  // only the fixed shortcut is left
  bool recordKeyEmpty = false;
  for (QAction* menu : d.shell.host().window()->menuBar()->actions())
    for (QAction* a : menu->menu()->actions())
      if (a->text() == QLatin1String("Start / Stop Recording")) recordKeyEmpty = a->shortcut().isEmpty();
  EXPECT_TRUE(recordKeyEmpty);

  // appPresence 1 chooses dock only, which hides the tray item.
  f.web.navigate(QUrl(QStringLiteral("ktrcap://set?key=appPresence&val=1")));
  EXPECT_EQ(d.shell.presence().choice(), PresenceChoice::dockOnly);
  EXPECT_FALSE(d.tray.visible);
}

TEST(DesktopShell, TrayClicksAndTheWindowsCloseButton) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  MainWindow& window = *d.shell.host().window();
  window.close();
  EXPECT_FALSE(window.isVisible());  // hidden, not gone
  d.tray.click(StatusTray::Click::secondary);
  EXPECT_EQ(d.tray.menuPopUps, 1);
  d.h.scheduler.advance(2.0);  // past the first launch's wait for a person opening the application
  d.tray.click(StatusTray::Click::primary);  // the popover, not the window
  // The popover may open after this call returns; waits up to 20 s.
  EXPECT_TRUE(TestEnv::waitFor([&] { return d.shell.popover().shown(); }, 20000));
  EXPECT_FALSE(window.isVisible());
}

TEST(DesktopShell, TheWindowsSwitchesAreSavedAndTakeEffect) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  f.web.finishLoad();
  auto set = [&](const char* key, const char* val) {
    f.web.navigate(QUrl(QStringLiteral("ktrcap://set?key=%1&val=%2").arg(QLatin1String(key), QLatin1String(val))));
  };
  // Reads the defaults file afresh, so checks see what reached disk.
  auto saved = [&] { return UserDefaults(d.h.defaults.filePath()); };

  set("transcribeEnabled", "0");
  EXPECT_FALSE(d.h.capture.transcribeEnabled());  // the running recorder reads it
  EXPECT_EQ(saved().storedBool(QStringLiteral("transcribeEnabled")), false);
  set("systemAudioEnabled", "0");
  EXPECT_FALSE(d.h.capture.systemAudioEnabled());
  // Turning system audio off stores an expiry one day (86400 s) ahead; turning it on removes the
  // key.
  EXPECT_EQ(saved().doubleForKey(QStringLiteral("systemAudioOffUntil")), d.h.clock.now() + 86400);
  set("systemAudioEnabled", "1");
  EXPECT_FALSE(saved().contains(QStringLiteral("systemAudioOffUntil")));
  set("mic", "0");
  EXPECT_EQ(saved().storedBool(QStringLiteral("mic")), false);
  EXPECT_EQ(d.h.capture.starts, 0);  // the microphone waits for the next start
  EXPECT_TRUE(f.lastScript().contains(QStringLiteral("\"mic\":false")));

  // Always On: the microphone, start on launch and transcription come on, and it records.
  set("alwaysOn", "1");
  // Always On records at once, in 15-minute segments, and saves the four switches it turns on.
  EXPECT_EQ(d.h.capture.starts, 1);
  EXPECT_EQ(d.h.capture.segmentMins.back(), 15);
  const UserDefaults after = saved();
  for (const char* key : {"alwaysOn", "mic", "autoStartOnLaunch", "transcribeEnabled"})
    EXPECT_EQ(after.storedBool(QString::fromLatin1(key)), true) << key;
  EXPECT_EQ(d.tray.tip, QStringLiteral("Quillon: listening"));
  EXPECT_TRUE(f.lastScript().contains(QStringLiteral("\"recording\":true")));

  // Off again: saved, and the recording is left to the owner.
  set("alwaysOn", "0");
  EXPECT_EQ(saved().storedBool(QStringLiteral("alwaysOn")), false);
  // Turning Always On off leaves the running recording alone; only stop ends it.
  EXPECT_TRUE(d.h.capture.isRunning);
  f.web.navigate(QUrl(QStringLiteral("ktrcap://stop")));
  EXPECT_FALSE(d.h.capture.isRunning);
  EXPECT_TRUE(f.lastScript().contains(QStringLiteral("\"recording\":false")));
}

TEST(DesktopShell, EveryViewLeadsBackToTheRecorder) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  f.web.finishLoad();
  const QString recorder = QStringLiteral("window.showRecorder && window.showRecorder()");
  f.web.navigate(QUrl(QStringLiteral("ktrcap://menu-open?view=settings")));
  EXPECT_EQ(d.shell.host().view(), QStringLiteral("settings"));
  EXPECT_TRUE(f.web.scripts.contains(QStringLiteral("window.showSettings && window.showSettings()")));
  // An explicit recorder view, no view and an unknown view all return to listen and call
  // showRecorder.
  for (const char* back : {"ktrcap://menu-open?view=recorder", "ktrcap://menu-open", "ktrcap://menu-open?view=nowhere"}) {
    SCOPED_TRACE(back);
    // Each pass starts from help and clears the scripts, so a stale result cannot pass.
    d.shell.host().showHelpView();
    f.web.scripts.clear();
    f.web.navigate(QUrl(QString::fromLatin1(back)));
    EXPECT_EQ(d.shell.host().view(), QStringLiteral("listen"));
    EXPECT_TRUE(f.web.scripts.contains(recorder));
  }
}

namespace {
// Walks submenus depth-first and triggers every action with the title, not just the first.
void trigger(const QList<QAction*>& actions, const QString& title) {
  for (QAction* a : actions) {
    if (a->menu()) trigger(a->menu()->actions(), title);
    else if (a->text() == title) a->trigger();
  }
}
}  // namespace

// No window may cancel an application quit: Quit in the tray's menu and in
// the main menu ends the run loop with the window open, in both presences.
TEST(DesktopShell, QuitFromTheTrayOrTheMenuEndsTheRunLoopWithTheWindowOpen) {
  // The quit hook below calls Quit::now, which needs Quit installed on the running application.
  Quit::install(*QCoreApplication::instance());
  for (bool dockOnly : {false, true}) {
    for (bool fromTray : {true, false}) {
      SCOPED_TRACE(std::string(dockOnly ? "Dock only, " : "Menu bar, ") + (fromTray ? "tray" : "main menu"));
      FakeWebConsole web;
      DesktopHarness d(web, nullptr, {}, [] { Quit::now(); });
      d.h.launch();
      if (dockOnly) d.shell.presence().set(PresenceChoice::dockOnly);
      MainWindow& window = *d.shell.host().window();
      ASSERT_TRUE(window.isVisible());
      d.tray.onMenu = [](QMenu& menu) { trigger(menu.actions(), QStringLiteral("Quit")); };
      // The click is queued until exec runs, since quitting needs a running loop.
      QTimer::singleShot(0, [&] {
        if (fromTray) d.tray.click(StatusTray::Click::secondary);
        else trigger(window.menuBar()->actions(), QStringLiteral("Quit Quillon"));
      });
      // After 10 s the watchdog exits with 1, so a cancelled quit fails instead of hanging.
      QTimer watchdog;
      watchdog.setSingleShot(true);
      QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
      watchdog.start(10000);
      EXPECT_EQ(QApplication::exec(), 0) << "the window cancelled the quit";
    }
  }
}

// Auto-follow starts a recording when a meeting application is in front and
// the microphone is in use; another application in front starts nothing. The
// process in front is a real one, named as a meeting application is.
TEST(DesktopShell, AutoFollowStartsWhenAMeetingAppIsInFront) {
  // A copy of /bin/sleep named zoom gives a real process with a meeting application's name.
  const QString zoom = TestEnv::freshDir() + QStringLiteral("/zoom");
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), zoom));
  QProcess meeting;
  meeting.start(zoom, {QStringLiteral("60")});
  ASSERT_TRUE(meeting.waitForStarted());
  for (const bool meetingInFront : {false, true}) {
    FakeDesktop f;
    DesktopHarness& d = f.d;
    // The window in front belongs either to that process or to this test's own process.
    d.activeWindow.pid = meetingInFront ? static_cast<pid_t>(meeting.processId()) : ::getpid();
    d.h.launch();
    d.h.app->settings.autofollow = true;
    d.h.capture.inUse = true;
    // One tick with auto-follow on and the microphone in use decides whether to start.
    d.h.ticks(1);
    EXPECT_EQ(d.h.capture.starts, meetingInFront ? 1 : 0) << meetingInFront;
    EXPECT_EQ(d.h.app->call.autoSession, meetingInFront);
  }
  meeting.kill();
  meeting.waitForFinished();
}

TEST(DesktopShell, CheckedCommandsChangeOnlyWhatPassesAndAlwaysPush) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  f.web.finishLoad();
  // Every command, accepted or rejected, pushes state exactly once.
  auto go = [&](const char* url) {
    const long long pushes = AppDelegate::pushCount;
    f.web.navigate(QUrl(QString::fromUtf8(url)));
    EXPECT_EQ(AppDelegate::pushCount, pushes + 1) << url;
  };

  go("ktrcap://set-icon?key=Fan%20slate");  // a label, not a key
  // A label and a wrong-case key are both rejected, so the icon stays rings-black.
  go("ktrcap://set-icon?key=FAN-SLATE");
  EXPECT_EQ(d.h.app->settings.iconChoice, QStringLiteral("rings-black"));
  go("ktrcap://set-icon?key=fan-slate");
  EXPECT_EQ(d.h.defaults.stringForKey(QStringLiteral("iconChoice")), QStringLiteral("fan-slate"));
  go("ktrcap://set-halo?key=B");
  EXPECT_EQ(d.h.defaults.stringForKey(QStringLiteral("haloStyle")), QStringLiteral("B"));

  // An empty date and a javascript link still record a BAA on file, with today's date, v1 and no
  // link.
  go("ktrcap://record-baa?date=&url=javascript:alert(1)");
  EXPECT_EQ(d.h.defaults.storedBool(QStringLiteral("baaOnFile")), true);
  EXPECT_EQ(d.h.defaults.stringForKey(QStringLiteral("baaSignedAt")), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  EXPECT_EQ(d.h.defaults.stringForKey(QStringLiteral("baaVersion")), QStringLiteral("v1"));
  EXPECT_EQ(d.h.defaults.stringForKey(QStringLiteral("baaDocUrl")), QString());

  go("ktrcap://voice-candidates?label=Voice%201&day=2026-12-13&name=Ann");
  // The trace shows the command reached the graph's voice candidates call.
  EXPECT_TRUE(d.h.trace.calls.contains(QStringLiteral("graph.voiceCandidates")));
  // request-mic is checked only for its single push.
  go("ktrcap://request-mic");
}
