/*
 * Tests ConsoleHost against fake web console, clock, scheduler and log sink: closing and showing
 * the window, page load scripts, switching views, reopen requests and bridge commands. The
 * fixture's hooks count each callback into its own fields, so a test reads pushes, policies,
 * preflights, commands and MCP actions after a call. The fixture routes AppLog into its sink for
 * its lifetime, so tests can assert on logged lines.
 */
#include "app/MainWindow.h"
#include "platform/log/FakeLogSink.h"
#include "platform/web/FakeWebConsole.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {
class ConsoleHostTest : public ::testing::Test {
 protected:
  ConsoleHostTest()
      : dir(TestEnv::freshDir(QStringLiteral("host"))),
        defaults(dir + QStringLiteral("/d.json")),
        scheduler(clock),
        host(web, defaults, scheduler, dir + QStringLiteral("/page.html"), uiLoaded, hooks()) {
    AppLog::setSink(&sink);
  }
  // Unhooks the sink before it is destroyed, so later logging never reaches a dead object.
  ~ConsoleHostTest() override { AppLog::setSink(nullptr); }
  ConsoleHost::Hooks hooks() {
    ConsoleHost::Hooks h;
    // Each hook only counts or records, so every test sees exactly which host calls reached the
    // application.
    h.handleKtrcap = [this](const QUrl& url) { commands << url.toString(); };
    h.pushState = [this](bool, bool) { ++pushes; };
    h.applyPolicy = [this] { ++policies; };
    h.runPreflight = [this] { ++preflights; };
    h.runMcp = [this](const QString& action) { mcp << action; };
    h.appActive = [this] { return active; };
    h.otherAppFrontmost = [this] { return otherInFront; };
    return h;
  }
  QString dir;
  UserDefaults defaults;
  FakeClock clock;
  FakeScheduler scheduler;
  FakeWebConsole web;
  FakeLogSink sink;
  bool uiLoaded = false, active = false, otherInFront = false;
  QStringList commands, mcp;
  int pushes = 0, policies = 0, preflights = 0;
  // Declared last: members are built in declaration order, so everything the host takes or its
  // hooks capture exists first.
  ConsoleHost host;
};
}  // namespace

TEST(JsString, IsAScriptStringLiteral) {
  EXPECT_EQ(jsString(QString()), QStringLiteral("\"\""));
  EXPECT_EQ(jsString(QStringLiteral("a \"b\" \\ c\nd")), QStringLiteral("\"a \\\"b\\\" \\\\ c\\nd\""));
  // U+2028 is a line terminator in script source, so it is written as an escape instead of raw.
  EXPECT_EQ(jsString(QString(QChar(0x2028))), QStringLiteral("\"\\u2028\""));
}

TEST_F(ConsoleHostTest, CloseHidesTheWindowAndHandsThePolicyBack) {
  host.showWindow(false);
  MainWindow& window = *host.window();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(pushes, 1);
  const int before = policies;
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(host.consoleOnScreen());
  // Closing applies the policy once at once and once more on the scheduler's next turn, and saves
  // the frame under frameKey.
  EXPECT_EQ(policies, before + 1);
  scheduler.advance(0);
  EXPECT_EQ(policies, before + 2);  // once more on the next turn
  EXPECT_TRUE(defaults.contains(QString::fromLatin1(ConsoleHost::frameKey)));

  // With the window already hidden, no policy is applied even after a turn.
  host.closeWindowKeepAlive();  // already hidden: nothing
  scheduler.advance(0);
  EXPECT_EQ(policies, before + 2);
  host.showWindow(false);
  EXPECT_EQ(host.window(), &window);  // the same window comes back
}

TEST_F(ConsoleHostTest, PageLoadEmbedsShowsThePageAndPushes) {
  host.makeWindow();
  host.loadUI();
  // No engine folder: the generator fails, says so, and the load goes ahead.
  ASSERT_EQ(web.loads.size(), 1);
  // Without an engine folder no page file is written, one failure line is logged, and the load
  // still runs.
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/page.html")));
  EXPECT_EQ(sink.lines().filter(QStringLiteral("console page script failed")).size(), 1);
  web.finishLoad();
  EXPECT_TRUE(uiLoaded);
  EXPECT_EQ(web.scripts, (QStringList{QStringLiteral("document.body.classList.add('embedded')"),
                                      QStringLiteral("window.showRecorder && window.showRecorder()")}));
  EXPECT_EQ(pushes, 1);
  host.selectConsoleView(QStringLiteral("people"));
  // The view name is passed as a quoted script string.
  EXPECT_EQ(web.scripts.last(), QStringLiteral("window.menuOpen && window.menuOpen(\"people\")"));
}

TEST_F(ConsoleHostTest, SettingsToggleAndPages) {
  host.toggleSettings();  // hidden: shows the settings
  EXPECT_EQ(host.view(), QStringLiteral("settings"));
  EXPECT_EQ(web.scripts.last(), QStringLiteral("window.showSettings && window.showSettings()"));
  host.toggleSettings();  // back: the recorder page stands in for the listen view
  EXPECT_EQ(host.view(), QStringLiteral("listen"));
  EXPECT_EQ(web.scripts.last(), QStringLiteral("window.showRecorder && window.showRecorder()"));
  host.showHelpView();
  host.toggleSettings();  // help lights settings: back to listen
  EXPECT_EQ(host.view(), QStringLiteral("listen"));
  EXPECT_EQ(web.scripts.last(), QStringLiteral("window.showRecorder && window.showRecorder()"));
  // Each of the three settings toggles ran the preflight.
  EXPECT_EQ(preflights, 3);
  host.openSettings();
  EXPECT_EQ(mcp, QStringList{QStringLiteral("status")});
  host.showAboutView();
  EXPECT_EQ(host.view(), QStringLiteral("settings"));
  EXPECT_EQ(web.scripts.last(), QStringLiteral("window.showAbout && window.showAbout()"));
  host.showWindowFromMenu();  // "Open Quillon" leads back from any view
  EXPECT_EQ(host.view(), QStringLiteral("listen"));
  EXPECT_EQ(web.scripts.last(), QStringLiteral("window.showRecorder && window.showRecorder()"));
}

TEST_F(ConsoleHostTest, ReopenIsIgnoredEarlyAndLoggedFromTheBackground) {
  EXPECT_FALSE(host.applicationShouldHandleReopen(false));
  // Reopens within the first 30 s are declined; 31 s moves past that.
  clock.advance(31);
  otherInFront = true;
  EXPECT_TRUE(host.applicationShouldHandleReopen(false));
  // From the background the request is accepted but, after the 0.3 s delay, no window is made.
  scheduler.advance(0.3);
  EXPECT_EQ(host.window(), nullptr);
  EXPECT_TRUE(sink.lines().contains(
      QStringLiteral("Quillon: background reopen (open -g); window left shut, focus left where it was")));
  active = true;
  EXPECT_TRUE(host.applicationShouldHandleReopen(false));
  scheduler.advance(0.3);
  ASSERT_NE(host.window(), nullptr);
  EXPECT_TRUE(host.window()->isVisible());
}

TEST_F(ConsoleHostTest, BridgeGoDispatchesCommandTextsThatFormAUrl) {
  host.go(QStringLiteral("menu-pause"));
  host.go(QStringLiteral("set?key=showInDock&val=1"));
  host.go(QStringLiteral("bad command with spaces%"));
  EXPECT_EQ(commands, (QStringList{QStringLiteral("ktrcap://menu-pause"), QStringLiteral("ktrcap://set?key=showInDock&val=1")}));
}
