#include "DesktopHarness.h"
#include "platform/web/FakeWebConsole.h"

#include <QAction>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {
struct FakeDesktop {
  FakeWebConsole web;
  DesktopHarness d{web};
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
  EXPECT_TRUE(d.shell.host().window()->isVisible());  // the first run opens it
  EXPECT_EQ(d.shell.host().window()->menuBar()->actions().size(), 6);
  ASSERT_EQ(f.web.loads.size(), 1);
  EXPECT_TRUE(QFileInfo(f.web.loads.first()).isFile()) << "the page script wrote no page";
  EXPECT_EQ(d.keys.live.size(), 2u);
  EXPECT_TRUE(d.h.logged(QStringLiteral("Marrowby: registerHotKey cmd+shift+r kc=15 mods=768 status=0 OK")));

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
  d.h.app->settings.systemAudioEnabled = false;

  d.keys.press(1);
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.h.capture.starts == 1; }));
  EXPECT_EQ(d.tray.tip, QStringLiteral("Quillon: listening"));

  f.web.navigate(QUrl(QStringLiteral("ktrcap://menu-pause")));
  EXPECT_TRUE(d.h.app->settings.capturesPaused);
  EXPECT_FALSE(d.h.capture.isRunning);
  EXPECT_EQ(d.tray.tip, QStringLiteral("Quillon: capture paused"));
  EXPECT_TRUE(f.lastScript().contains(QStringLiteral("\"paused\":true")));

  f.web.navigate(QUrl(QStringLiteral("ktrcap://setshortcut?combo=")));
  EXPECT_EQ(d.h.defaults.stringForKey(Shortcut::recKey), QStringLiteral("none"));
  EXPECT_EQ(d.keys.live.size(), 1u);  // only the fixed shortcut is left
  bool recordKeyEmpty = false;
  for (QAction* menu : d.shell.host().window()->menuBar()->actions())
    for (QAction* a : menu->menu()->actions())
      if (a->text() == QLatin1String("Start / Stop Recording")) recordKeyEmpty = a->shortcut().isEmpty();
  EXPECT_TRUE(recordKeyEmpty);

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
  d.tray.click(StatusTray::Click::primary);
  EXPECT_TRUE(window.isVisible());
  d.tray.click(StatusTray::Click::secondary);
  EXPECT_EQ(d.tray.menuPopUps, 1);
}
