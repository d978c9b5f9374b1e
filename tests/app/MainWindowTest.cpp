#include "DesktopHarness.h"
#include "PageProbe.h"
#include "app/MainWindow.h"
#include "platform/web/FakeWebConsole.h"
#include "platform/web/WebEngineConsole.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {
QString engineDir() { return QStringLiteral(QUILLON_SOURCE_DIR "/engine"); }
}  // namespace

// One process pays for WebEngine once: the whole round trip is one case.
TEST(ConsoleHostWebEngine, PageLoadsCommandsDispatchOnceStateChangesPageAndScreenshotIsDrawn) {
  const QString dir = TestEnv::freshDir(QStringLiteral("console"));
  UserDefaults defaults(dir + QStringLiteral("/defaults.json"));
  MainScheduler scheduler;
  WebEngineConsole web;
  QStringList commands;
  QList<QUrl> outside;
  int pushes = 0;
  ConsoleHost::Hooks hooks;
  hooks.handleKtrcap = [&](const QUrl& url) { commands << url.toString(); };
  hooks.pushState = [&](bool, bool) { ++pushes; };
  hooks.engineDir = engineDir;
  bool uiLoaded = false;
  ConsoleHost host(web, defaults, scheduler, ConsoleHost::pagePathIn(dir), uiLoaded, hooks);
  web.openOutside = [&](const QUrl& url) { outside << url; };

  host.makeWindow();
  host.loadUI();
  host.showWindow(false);
  ASSERT_TRUE(host.window()->isVisible());
  ASSERT_TRUE(TestEnv::waitFor([&] { return host.uiLoaded(); }, 20000)) << "the generated page never loaded";
  EXPECT_GE(pushes, 1);
  EXPECT_EQ(ask(web, QStringLiteral("document.body.classList.contains('embedded')")).toBool(), true);
  EXPECT_EQ(ask(web, QStringLiteral("getComputedStyle(document.getElementById('rail')).display")).toString(),
            QStringLiteral("none"));
  EXPECT_TRUE(ask(web, QStringLiteral("!!document.getElementById('view-diary')")).toBool());

  // A click on a command link reaches the dispatcher once and the page stays.
  ask(web, QStringLiteral("document.getElementById('btn-start').click(); true"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return !commands.isEmpty(); }, 10000));
  TestEnv::waitFor([] { return false; }, 400);
  EXPECT_EQ(commands, QStringList{QStringLiteral("ktrcap://start")});
  EXPECT_EQ(web.currentUrl(), QUrl::fromLocalFile(host.pagePath()));

  // An outside page never loads in the view and never dispatches: a link to
  // it goes to the user's browser.
  ask(web, QStringLiteral("var a = document.createElement('a'); a.href = 'https://example.com/x';"
                          "document.body.appendChild(a); a.click(); true"));
  TestEnv::waitFor([&] { return !outside.isEmpty(); }, 5000);
  TestEnv::waitFor([] { return false; }, 400);
  EXPECT_EQ(commands.size(), 1);
  EXPECT_EQ(outside, QList<QUrl>{QUrl(QStringLiteral("https://example.com/x"))});
  EXPECT_EQ(web.currentUrl(), QUrl::fromLocalFile(host.pagePath()));

  // A state push from the application changes the page.
  const QJsonObject state{{QStringLiteral("recording"), true}, {QStringLiteral("transcript"), QStringLiteral("hello there")}};
  web.evaluate(QStringLiteral("window.setState && window.setState(%1)")
                   .arg(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact))));
  EXPECT_EQ(ask(web, QStringLiteral("document.getElementById('status').textContent")).toString(),
            QStringLiteral("Listening"));
  EXPECT_EQ(ask(web, QStringLiteral("document.getElementById('transcript').textContent")).toString(),
            QStringLiteral("hello there"));

  // A script string literal reads back as the same text.
  const QString tricky = QStringLiteral("quote \" back \\ line\nbreak \u2028 end");
  EXPECT_EQ(ask(web, jsString(tricky)).toString(), tricky);

  // Page switches reach the page.
  host.showAboutView();
  EXPECT_TRUE(ask(web, QStringLiteral("document.getElementById('view-about').classList.contains('on')")).toBool());

  TestEnv::waitFor([] { return false; }, 300);
  const QImage shot = host.window()->grab().toImage();
  const QString shotPath = dir + QStringLiteral("/console.png");
  ASSERT_TRUE(shot.save(shotPath));
  EXPECT_GT(shot.width(), 400);
  EXPECT_GT(distinctColours(QImage(shotPath), 4), 8) << "the screenshot is blank";
}

// The whole application as it launches: the window opens, the generated page
// loads and shows the delegate's state, and a click in the page reaches the
// delegate and comes back as a new state.
TEST(AppConsoleWebEngine, LaunchedWindowShowsStateAndAPageClickPausesCaptures) {
  WebEngineConsole web;
  DesktopHarness d(web);
  d.h.launch();
  ASSERT_TRUE(d.shell.host().window()->isVisible());
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.h.app->ui.uiLoaded; }, 20000));
  EXPECT_TRUE(TestEnv::waitFor(
      [&] { return ask(web, QStringLiteral("document.getElementById('status').textContent")).toString() ==
                   QStringLiteral("Ready to listen"); },
      5000));
  EXPECT_EQ(ask(web, QStringLiteral("document.getElementById('about-version').textContent")).toString(),
            QStringLiteral("Version 1.2.3"));

  ask(web, QStringLiteral("document.getElementById('btn-pause').click(); true"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.h.app->settings.capturesPaused; }, 10000));
  EXPECT_TRUE(TestEnv::waitFor(
      [&] { return ask(web, QStringLiteral("document.getElementById('status').textContent")).toString() ==
                   QStringLiteral("Capture paused"); },
      5000));
  EXPECT_EQ(d.tray.tip, QStringLiteral("Quillon: capture paused"));

  TestEnv::waitFor([] { return false; }, 300);
  const QImage shot = d.shell.host().window()->grab().toImage();
  const QString shotPath = TestEnv::freshDir(QStringLiteral("shot")) + QStringLiteral("/app.png");
  ASSERT_TRUE(shot.save(shotPath));
  EXPECT_GT(distinctColours(QImage(shotPath), 4), 8) << "the screenshot is blank";
}
