#include "DesktopHarness.h"
#include "PageProbe.h"
#include "app/LevelPump.h"
#include "app/LinuxPermissions.h"
#include "platform/ui/SystemTrayItem.h"
#include "platform/web/FakeWebConsole.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QSet>
#include <gtest/gtest.h>

namespace {
// Pairs a fake web console with the harness built on it. d is built from web in the initializer
// list, so web must be declared first: it is then constructed before d and destroyed after it.
struct FakeDesktop {
  FakeWebConsole web;
  DesktopHarness d;
  // desktopGrants goes straight to the harness; the ShellActions test passes false to run without
  // a grant.
  explicit FakeDesktop(QString engineDir = {}, bool desktopGrants = true)
      : d(web, nullptr, std::move(engineDir), {}, nullptr, desktopGrants) {}
  void command(const QString& url) { d.shell.handleKtrcap(QUrl(url)); }
  // Shows the main window and blocks until the host reports the console on screen, so later steps
  // see the window's effects; the wait's result is not checked.
  void showWindow() {
    d.shell.host().showWindow(false);
    TestEnv::waitFor([&] { return d.shell.host().consoleOnScreen(); });
  }
};

// Makes a fresh engine folder holding only capture_ui.py with the given text and returns its path,
// so a test can make the menu page script behave a set way, such as exiting with status 3.
QString engineWith(const char* script) {
  const QString dir = TestEnv::freshDir(QStringLiteral("engine"));
  TestEnv::writeFile(dir + QStringLiteral("/capture_ui.py"), script);
  return dir;
}


// Separate red blobs in a picture.
int redDots(const QImage& picture) {
  // Converting first makes pixel() yield ARGB values whatever the source format. A pixel counts as
  // red when it is mostly opaque, with a strong red channel and weak green and blue.
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  auto red = [&image](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qAlpha(p) > 128 && qRed(p) > 180 && qGreen(p) < 120 && qBlue(p) < 120;
  };
  // One flag per pixel, indexed y*width+x, marks pixels already claimed by a blob, so each blob is
  // counted once.
  std::vector<bool> seen(static_cast<size_t>(image.width() * image.height()));
  int dots = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      // Each unclaimed red pixel starts a new blob, which a depth-first flood fill over the four
      // neighbours then claims. For example, two red squares touching only at a corner count as
      // two dots, since diagonals are not followed.
      if (!red(x, y) || seen[static_cast<size_t>(y * image.width() + x)]) continue;
      ++dots;
      std::vector<QPoint> todo{{x, y}};
      while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        // Neighbours pushed past the image edge are dropped here rather than before pushing.
        if (p.x() < 0 || p.y() < 0 || p.x() >= image.width() || p.y() >= image.height()) continue;
        const size_t i = static_cast<size_t>(p.y() * image.width() + p.x());
        if (seen[i] || !red(p.x(), p.y())) continue;
        seen[i] = true;
        todo.insert(todo.end(), {{p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}});
      }
    }
  return dots;
}

// A permission service whose panes open as the test says.
class PaneOpener : public Permissions {
 public:
  // Panes whose open succeeds; openPane answers false for any other pane.
  std::set<PrivacyPane> opens;
  // Every pane asked for, in call order, failed ones included.
  std::vector<PrivacyPane> tried;
  // Counts requestScreenRecordingPrompt calls.
  int prompts = 0;
  bool openPane(PrivacyPane pane) override {
    tried.push_back(pane);
    return opens.count(pane) > 0;
  }
  void requestScreenRecordingPrompt() override { ++prompts; }
};
}  // namespace

TEST(MenuPopover, AClickBuildsItOnceItsPageIsReadyAndTheGuardIgnoresTheClosingClick) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  // A push before any click must not build the menu page, so built stays 0.
  d.h.app->pushMenuState();  // nothing exists to push to yet
  EXPECT_EQ(d.menus.built, 0);

  d.tray.click(StatusTray::Click::primary);
  // The first click builds the popover once its page loads; 20 s bounds the wait for the page
  // script.
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.shell.popover().shown(); }, 20000));
  ASSERT_EQ(d.menus.built, 1);
  FakeWebConsole& menu = *d.menus.fake();
  ASSERT_EQ(menu.loads.size(), 1);
  // The loaded page must define setMenuState, and state reaches it through a guarded call that
  // does nothing on a page lacking the function.
  EXPECT_TRUE(menu.loads.first().endsWith(QStringLiteral("/quillon/marrowby-menu.html")));
  EXPECT_TRUE(TestEnv::readFile(menu.loads.first()).contains("setMenuState"));
  EXPECT_TRUE(menu.scripts.last().startsWith(QStringLiteral("window.setMenuState && window.setMenuState({")));

  d.tray.click(StatusTray::Click::primary);  // a second click closes it
  EXPECT_FALSE(d.shell.popover().shown());
  // The close stamps the app's uptime, which the guard measures later clicks against.
  EXPECT_EQ(d.h.app->ui.menuPopoverClosedAt, d.h.clock.uptime());
  // A click 0.2 s after the close is swallowed as the closing click, while one 0.4 s after opens
  // the popover again.
  d.h.clock.advance(0.2);
  d.tray.click(StatusTray::Click::primary);
  EXPECT_FALSE(d.shell.popover().shown()) << "the click that closed it opened it again";
  d.h.clock.advance(0.2);
  d.tray.click(StatusTray::Click::primary);
  EXPECT_TRUE(d.shell.popover().shown());

  // Pushes reach it while it shows; a console command that opens the window closes it.
  const qsizetype before = menu.scripts.size();
  // State pushes while the popover shows add scripts to the menu page.
  d.h.app->pushState(false, true);
  EXPECT_GT(menu.scripts.size(), before);
  // Opening the settings view through a command closes the popover and shows the window.
  f.command(QStringLiteral("ktrcap://menu-open?view=settings"));
  EXPECT_FALSE(d.shell.popover().shown());
  EXPECT_TRUE(d.shell.host().windowVisible());

  // The warm-up later writes the page again but builds nothing.
  d.h.scheduler.advance(3.5);
  TestEnv::waitFor([] { return false; }, 1500);
  EXPECT_EQ(d.menus.built, 1);
}

TEST(MenuPopover, AFailedPageOpensNothingAndSaysSo) {
  // A menu script exiting with status 3 leaves the popover shut: the log line appears and nothing
  // is built.
  FakeDesktop f(engineWith("import sys\nsys.exit(3)\n"));
  DesktopHarness& d = f.d;
  d.h.launch();
  d.tray.click(StatusTray::Click::primary);
  const QString line = QStringLiteral("Quillon: the menu page script failed; the popover stays shut");
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.h.logged(line); }, 20000));
  EXPECT_EQ(d.menus.built, 0);
  EXPECT_FALSE(d.shell.popover().shown());
}

TEST(MenuPopover, ItsAppearanceFollowsTheThemeAndItSitsUnderTheTrayItem) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  d.h.app->settings.themePref = QStringLiteral("light");
  // A 24 px tall tray item at the top of the screen, so the popover's top sits at y 24, just below
  // it.
  d.tray.place = QRect(700, 0, 24, 24);
  d.tray.click(StatusTray::Click::primary);
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.shell.popover().shown(); }, 20000));
  // The light theme reaches the page as a guarded setMenuAppearance('light') call.
  EXPECT_TRUE(d.menus.fake()->scripts.contains(QStringLiteral("window.setMenuAppearance && window.setMenuAppearance('light')")));
  EXPECT_EQ(d.shell.popover().window()->pos().y(), 24);

  const QRect screen(0, 0, 1280, 900);
  const QSize size(332, 440);
  struct Case {
    QRect anchor;
    QPoint pointer;
    QPoint at;
  };
  // Expected spots for a 332×440 popover on a 1280×900 screen. Centred under the item gives
  // 600+12−166 = 446. At 1250, the centred x of 1096 is pulled back to 1280−332 = 948. An item at
  // y 876 would push the popover off the bottom, so it sits above at 876−440 = 436. With no
  // anchor, the pointer's x of 100−166 is held at 0 and its y of 100 is kept.
  for (const Case& c : {Case{QRect(600, 0, 24, 24), {}, QPoint(446, 24)},        // under the item
                        Case{QRect(1250, 0, 24, 24), {}, QPoint(948, 24)},       // kept on the screen
                        Case{QRect(600, 876, 24, 24), {}, QPoint(446, 436)},     // a panel at the bottom: above
                        Case{QRect(), QPoint(100, 100), QPoint(0, 100)}})        // no place known: at the pointer
    EXPECT_EQ(MenuPopover::placement(c.anchor, c.pointer, screen, size), c.at);
}

TEST(FloatingTimer, ShowsWhileRecordingWithTheSettingOnAndItsMenuActs) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  // Turns the floating timer setting on through the console command path.
  f.command(QStringLiteral("ktrcap://set?key=floatingTimer&val=1"));
  EXPECT_FALSE(d.shell.floatingTimer().panelShows());  // nothing records
  d.h.capture.isRunning = true;
  // Started 247 s ago, which the panel shows as 4:07 (4×60+7).
  d.h.capture.started = d.h.clock.now() - 247;
  d.h.app->services().console->refreshStatus();
  ASSERT_TRUE(d.shell.floatingTimer().panelShows());
  FloatingTimerPanel& panel = *d.shell.floatingTimer().panel();
  EXPECT_EQ(panel.time(), QStringLiteral("4:07"));
  // The panel must stay on top without taking focus from the app in front.
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // More than eight distinct colours in a grab shows the panel painted more than a flat fill.
  EXPECT_GT(distinctColours(panel.grab().toImage()), 8) << "the panel draws nothing";

  // Builds a fresh menu each time, as the panel fills it, and triggers every action with a
  // matching title; an absent title triggers nothing.
  auto trigger = [&](const QString& title) {
    QMenu menu;
    panel.populateMenu(menu);
    for (QAction* a : menu.actions())
      if (a->text() == title) a->trigger();
  };
  trigger(QStringLiteral("Stop recording"));
  EXPECT_EQ(d.h.capture.stops, 1);
  // Stopping from the panel also clears the auto session flag.
  EXPECT_FALSE(d.h.app->call.autoSession);
  EXPECT_FALSE(d.shell.floatingTimer().panelShows());  // the status refresh hid it
  trigger(QStringLiteral("Stop recording"));
  EXPECT_EQ(d.h.capture.stops, 1);  // nothing records: nothing to stop

  d.h.capture.isRunning = true;
  d.h.app->services().console->refreshStatus();
  ASSERT_TRUE(d.shell.floatingTimer().panelShows());
  // Hiding from the menu stores floatingTimer as false, so the next refresh keeps the panel hidden
  // while recording goes on.
  trigger(QStringLiteral("Hide floating timer"));
  EXPECT_FALSE(d.shell.floatingTimer().panelShows());
  EXPECT_EQ(UserDefaults(d.h.defaults.filePath()).storedBool(QStringLiteral("floatingTimer")), false);
  d.h.app->services().console->refreshStatus();
  EXPECT_FALSE(d.shell.floatingTimer().panelShows());
  EXPECT_TRUE(d.h.capture.isRunning);
}

TEST(FloatingTimer, LevelBarAndThePanelsPlace) {
  HUDLevelBar bar;
  bar.resize(48, 6);
  // The fill never drops below 4% of the width: 0.04×48 = 1.92 px when fresh and after a negative
  // level. Levels clamp to 0..1, so 1.7 fills all 48 px and 0.5 fills 24.
  EXPECT_DOUBLE_EQ(bar.fillWidth(), 0.04 * 48);  // a fresh bar
  bar.setLevel(1.7);
  EXPECT_EQ(bar.lastLevel(), 1.0);
  EXPECT_DOUBLE_EQ(bar.fillWidth(), 48);
  bar.setLevel(-0.2);
  EXPECT_EQ(bar.lastLevel(), 0.0);
  EXPECT_DOUBLE_EQ(bar.fillWidth(), 0.04 * 48);
  bar.setLevel(0.5);
  EXPECT_DOUBLE_EQ(bar.fillWidth(), 24);

  UserDefaults d(TestEnv::freshDir(QStringLiteral("panel")) + QStringLiteral("/defaults.json"));
  {
    FloatingTimerPanel fresh(d, {});
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // With nothing stored, the panel sits 24 px below the top of the primary screen's available
    // area and 188+24 px in from its right edge.
    EXPECT_EQ(fresh.pos(), QPoint(area.right() + 1 - 188 - 24, area.top() + 24));
    fresh.move(120, 200);
    // Stores the moved panel's geometry, base64-encoded, under frameKey. The scope ends the first
    // panel before the second reads the value back.
    d.set(QString::fromLatin1(FloatingTimerPanel::frameKey), QString::fromLatin1(fresh.saveGeometry().toBase64()));
  }
  FloatingTimerPanel saved(d, {});
  EXPECT_EQ(saved.pos(), QPoint(120, 200));
}

TEST(LevelPump, WhatEachFiringFeeds) {
  struct Case {
    bool recording, panel, window, listen, fullPage;
    bool bar, page, fast;
  };
  // Each row reads recording, panel, window, listen, fullPage, then the expected bar, page and
  // fast. Here bar needs recording and the panel. page needs recording and the window, and also
  // fullPage when listen is set. fast comes with recording and either panel or window.
  const std::vector<Case> cases = {
      {false, true, true, false, true, false, false, false},  // nothing records
      {true, false, false, false, true, false, false, false},
      {true, true, false, false, true, true, false, true},
      {true, false, true, false, true, false, true, true},
      {true, true, true, false, true, true, true, true},
      {true, false, true, true, false, false, false, true},  // the native listen view has the window
      {true, false, true, true, true, false, true, true},
  };
  for (const Case& c : cases) {
    const LevelPumpFeed feed = levelPumpFeed(c.recording, c.panel, c.window, c.listen, c.fullPage);
    EXPECT_EQ(feed.bar, c.bar) << c.recording << c.panel << c.window << c.listen << c.fullPage;
    EXPECT_EQ(feed.page, c.page) << c.recording << c.panel << c.window << c.listen << c.fullPage;
    EXPECT_EQ(feed.model, c.window && c.recording);
    EXPECT_EQ(feed.fast, c.fast) << c.recording << c.panel << c.window << c.listen << c.fullPage;
  }
  // Levels print in shortest form, so 0.0 becomes feedLevel(0).
  EXPECT_EQ(feedLevelScript(0.1f), QStringLiteral("window.feedLevel&&window.feedLevel(0.1)"));
  EXPECT_EQ(feedLevelScript(0.0f), QStringLiteral("window.feedLevel&&window.feedLevel(0)"));
}

TEST(LevelPump, RunsFifteenTimesASecondWhileALevelShowsAndRidesOnTheTickOtherwise) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  // The page finishes loading, then the window closes with the app alive, so nothing shows a level
  // at the start.
  f.web.finishLoad();
  d.shell.host().closeWindowKeepAlive();
  // Counts the capture's level reads over the given span of scheduler time.
  auto feedsIn = [&](double seconds) {
    const int before = d.h.capture.levelReads;
    d.h.scheduler.advance(seconds);
    return d.h.capture.levelReads - before;
  };
  // Within half a second of a level showing, the pump is feeding it.
  auto firstFeedWithin = [&](double limit) {
    // Steps 10 ms at a time and tells whether any read happened by the limit; 1e-9 lets the float
    // steps reach the limit itself.
    for (double t = 0; t <= limit + 1e-9; t += 0.01)
      if (feedsIn(0.01) > 0) return true;
    return false;
  };
  d.h.app->settings.systemAudioEnabled = false;
  d.h.capture.levelNow = 0.1f;
  // A first second lets launch-time work settle before counting.
  feedsIn(1.0);
  EXPECT_EQ(feedsIn(2.0), 0);  // nothing records

  d.h.capture.isRunning = true;
  EXPECT_EQ(feedsIn(2.0), 0);  // nothing shows a level
  // Nor does the pump wake the main thread on its own meanwhile: it looks once a tick.
  const int asks = d.h.capture.paceAsks;
  feedsIn(10.0);
  EXPECT_EQ(d.h.capture.paceAsks - asks, 10);
  f.showWindow();
  ASSERT_TRUE(firstFeedWithin(0.5));
  // About 15 reads a second, within one, while the window shows.
  EXPECT_NEAR(feedsIn(1.0), 15, 1);
  EXPECT_EQ(f.web.scripts.last(), QStringLiteral("window.feedLevel&&window.feedLevel(0.1)"));

  d.shell.host().closeWindowKeepAlive();
  // 0.1 s lets the pump notice the closed window before the zero count.
  feedsIn(0.1);
  EXPECT_EQ(feedsIn(2.0), 0);
  // The window coming back starts the pump at once, between two ticks.
  feedsIn(0.3);
  f.showWindow();
  ASSERT_TRUE(firstFeedWithin(0.1));
  d.shell.host().closeWindowKeepAlive();
  feedsIn(0.1);
  EXPECT_EQ(feedsIn(2.0), 0);
  // The panel alone runs the pump at the same rate, but the hidden page's script count stays fixed
  // while the panel's bar gets the level.
  d.h.app->settings.floatingTimer = true;  // the panel alone
  d.h.app->services().console->refreshStatus();
  ASSERT_TRUE(firstFeedWithin(0.5));
  const qsizetype pageCalls = f.web.scripts.size();
  EXPECT_NEAR(feedsIn(1.0), 15, 1);
  EXPECT_EQ(f.web.scripts.size(), pageCalls);  // the hidden page gets nothing
  EXPECT_FLOAT_EQ(d.shell.floatingTimer().panel()->levelBar().lastLevel(), 0.1f);
}

TEST(PermissionOpeners, PrivacyPanesInOrderAndOneScreenRecordingRequest) {
  struct Case {
    std::set<PrivacyPane> opens;
    std::vector<PrivacyPane> tried;
  };
  using P = PrivacyPane;
  // Panes are tried in the order audioCapture, microphone, security, stopping at the first that
  // opens; when none opens, all three are tried.
  for (const Case& c : {Case{{P::audioCapture}, {P::audioCapture}},
                        Case{{P::microphone}, {P::audioCapture, P::microphone}},
                        Case{{}, {P::audioCapture, P::microphone, P::security}}}) {
    PaneOpener p;
    FakeStatusTray tray;
    p.opens = c.opens;
    PermissionOpeners(p, tray).openPrivacy();
    EXPECT_EQ(p.tried, c.tried);
  }

  FakeLogSink sink;
  AppLog::setSink(&sink);
  PaneOpener p;
  FakeStatusTray tray;
  PermissionOpeners openers(p, tray);
  // Two calls each try the screenRecording pane, but the prompt and its log line come only once
  // per launch.
  openers.openScreenRecordingSettings();
  openers.openScreenRecordingSettings();
  // The sink is detached before it goes out of scope.
  AppLog::setSink(nullptr);
  EXPECT_EQ(p.prompts, 1);
  EXPECT_EQ(sink.lines().count(QStringLiteral("Quillon: Screen Recording request (once this launch)")), 1);
  EXPECT_EQ(p.tried, (std::vector<PrivacyPane>{P::screenRecording, P::screenRecording}));
}

TEST(PermissionOpeners, TheDesktopsSettingsWhereInstalled) {
  FakeLogSink sink;
  AppLog::setSink(&sink);
  QSet<QString> installed;
  QStringList launched;
  // Built with a lookup that finds a program only when it is in installed, returning a /usr/bin
  // path, and a launcher that records each command line and reports success.
  LinuxPermissions linux(
      [&](const QString& program) { return installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString(); },
      [&](const QString& path, const QStringList& args) {
        launched << (QStringList{path} + args).join(QLatin1Char(' '));
        return true;
      });
  EXPECT_TRUE(linux.screenRecordingGranted());
  EXPECT_FALSE(linux.openPane(PrivacyPane::audioCapture));
  EXPECT_FALSE(linux.openPane(PrivacyPane::security));
  // With no settings program, the two failed opens log the unavailable line just once.
  EXPECT_EQ(sink.lines().count(QStringLiteral(
                "Quillon: the desktop's privacy settings are not available here (no settings program is installed)")),
            1);
  installed = {QStringLiteral("gnome-control-center"), QStringLiteral("pavucontrol")};
  EXPECT_TRUE(linux.openPane(PrivacyPane::audioCapture));
  EXPECT_TRUE(linux.openPane(PrivacyPane::microphone));
  EXPECT_TRUE(linux.openPane(PrivacyPane::security));
  // Audio capture opens pavucontrol on tab 2; the microphone and privacy panes open in
  // gnome-control-center.
  EXPECT_EQ(launched, (QStringList{"/usr/bin/pavucontrol --tab=2", "/usr/bin/gnome-control-center microphone",
                                   "/usr/bin/gnome-control-center privacy"}));
  AppLog::setSink(nullptr);
}

TEST(PermissionOpeners, TheLossMarkIsOneRedDotOnTheTrayPicture) {
  SystemTrayItem tray;
  Permissions permissions;
  PermissionOpeners openers(permissions, tray);
  tray.setImage(micGlyph(false, QStringLiteral("D")), true);
  EXPECT_EQ(redDots(tray.picture()), 0);
  // Two lost permissions still add a single dot.
  openers.showPermissionLossMark({QStringLiteral("screen"), QStringLiteral("mic")});
  EXPECT_EQ(redDots(tray.picture()), 1);
  openers.showPermissionLossMark({QStringLiteral("mic")});
  // A new tray image from a later refresh keeps the mark, and an empty list then removes it.
  tray.setImage(micGlyph(true, QStringLiteral("E")), true);  // the next status refresh
  EXPECT_EQ(redDots(tray.picture()), 1);
  openers.showPermissionLossMark({});
  EXPECT_EQ(redDots(tray.picture()), 0);
}

TEST(ShellActions, TheManualStartAndThePrompterShareOneScreenRecordingRequest) {
  // No desktop grants, so the default permission service answers.
  FakeDesktop f({}, false);
  DesktopHarness& d = f.d;
  d.h.launch();
  d.h.app->settings.systemAudioEnabled = true;  // and no grant: the default permission service
  f.command(QStringLiteral("ktrcap://live-call?action=open"));
  const std::optional<LivePrompterBridge>& bridge = d.h.app->services().prompter->bridge();
  ASSERT_TRUE(bridge);
  const QString answer =
      QStringLiteral("Quillon needs Screen Recording to hear the call. Allow it, reopen Quillon, then press Start again.");
  // Both prompter starts return the same advice. With the ktrcap start and grant commands as well,
  // only one request is logged and traced, and nothing starts recording.
  EXPECT_EQ(bridge->start(true, true), answer);
  EXPECT_EQ(bridge->start(true, true), answer);
  f.command(QStringLiteral("ktrcap://start"));
  f.command(QStringLiteral("ktrcap://grant"));
  EXPECT_EQ(d.h.loggedCount(QStringLiteral("Quillon: Screen Recording request (once this launch)")), 1);
  EXPECT_EQ(d.h.trace.calls.count(QStringLiteral("permissions.requestScreenRecording")), 1);
  EXPECT_EQ(d.h.capture.starts, 0);

  // Granted (system audio off here): the prompter's start records with the microphone and takes its lines.
  d.h.app->settings.systemAudioEnabled = false;
  // nullopt means the start went through, with separate recording.
  EXPECT_EQ(bridge->start(true, true), std::nullopt);
  EXPECT_EQ(d.h.capture.starts, 1);
  EXPECT_TRUE(d.h.capture.separate);
  QStringList heard;
  // The subscriber gets source:text for each line the capture emits, and finish unhooks the
  // capture's line callback.
  bridge->subscribe([&](const QString& source, const QString& text) { heard << source + QLatin1Char(':') + text; });
  ASSERT_TRUE(d.h.capture.onLine);
  d.h.capture.onLine(QStringLiteral("hello"), QStringLiteral("call"));
  EXPECT_EQ(heard, QStringList{QStringLiteral("call:hello")});
  bridge->finish();
  EXPECT_FALSE(d.h.capture.onLine);
}

TEST(ShellActions, AccountSignInOutcomes) {
  FakeDesktop f;
  DesktopHarness& d = f.d;
  d.h.launch();
  f.web.finishLoad();
  d.h.app->settings.transcribeEngine = d.h.app->settings.summarizeEngine = QStringLiteral("local");
  d.shell.host().closeWindowKeepAlive();
  // A sign-in from a closed window reopens it on settings and anchors the sign-in to that window.
  f.command(QStringLiteral("ktrcap://account-signin"));
  ASSERT_EQ(d.h.account.signIns.size(), 1u);
  EXPECT_TRUE(d.shell.host().windowVisible());  // the sign-in belongs to the window, on settings
  EXPECT_EQ(d.shell.host().view(), QStringLiteral("settings"));
  EXPECT_EQ(d.h.account.anchors.front(), d.shell.host().window());

  struct Case {
    std::optional<QString> email, error;
    QString accountError;
    bool organizes;
  };
  const QString mail = QStringLiteral("ana@example.com"), refused = QStringLiteral("The passkey was refused.");
  // Each case completes the latest sign-in. An email with an error keeps the error and organizes.
  // Neither value leaves the previous case's error in place and organizes nothing. An email alone
  // clears the error and organizes. Every completion rereads the account row.
  for (const Case& c : {Case{mail, refused, refused, true}, Case{std::nullopt, std::nullopt, refused, false},
                        Case{mail, std::nullopt, QString(), true}}) {
    d.h.app->caches.organizing = false;
    f.command(QStringLiteral("ktrcap://account-signin"));
    const int reads = d.shell.reads().accountReadCount();
    d.h.account.signIns.back()(c.email, c.error);
    EXPECT_EQ(d.h.app->caches.accountError, c.accountError);
    EXPECT_EQ(d.h.app->caches.organizing, c.organizes);
    EXPECT_GT(d.shell.reads().accountReadCount(), reads);  // the account row is read afresh
  }
  d.h.account.signIns.back()(std::nullopt, refused);
  ASSERT_EQ(d.h.app->caches.accountError, refused);
  // Signing out clears a stored error.
  f.command(QStringLiteral("ktrcap://account-signout"));
  EXPECT_EQ(d.h.account.signOuts, 1);
  EXPECT_EQ(d.h.app->caches.accountError, QString());
}
