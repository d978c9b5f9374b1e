/*
 * Drives the menu popover with a real web engine. countingEngine makes an engine folder whose
 * capture_ui.py appends its arguments to a "runs" file before running the real script, so menuRuns
 * can count how many menu pages were written. The first test checks several things in turn: a
 * click before the warm-up builds exactly one web view, pushed state appears in the page, a click
 * in the page reaches the application, a click soon after closing is ignored, and the later
 * warm-up writes a page without building a second view. The second test uses a script that never
 * finishes and checks that the popover stays shut while the main loop keeps ticking.
 */
#include "DesktopHarness.h"
#include "PageProbe.h"
#include "app/MenuPopover.h"
#include "platform/web/WebEngineConsole.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {
// An engine folder whose page script notes each run, then writes the real page.
QString countingEngine() {
  const QString dir = TestEnv::freshDir(QStringLiteral("engine"));
  // sys.argv[1:-1] drops the last argument, so each line in "runs" holds only the leading
  // arguments of one run.
  TestEnv::writeFile(dir + QStringLiteral("/capture_ui.py"),
                     "import os, runpy, sys\n"
                     "with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'runs'), 'a') as f:\n"
                     "    f.write(' '.join(sys.argv[1:-1]) + '\\n')\n"
                     "runpy.run_path('" QUILLON_SOURCE_DIR "/engine/capture_ui.py', run_name='__main__')\n");
  return dir;
}
int menuRuns(const QString& engine) {
  // Only lines equal to "--menu" count, that is, runs whose arguments before the last were just
  // that one option.
  return static_cast<int>(QString::fromUtf8(TestEnv::readFile(engine + QStringLiteral("/runs"))).split('\n').count(QStringLiteral("--menu")));
}
}  // namespace

TEST(MenuPopoverWebEngine, AnEarlyClickBuildsItOnceTheWarmUpBuildsNoneAndThePageShowsTheState) {
  const QString engine = countingEngine();
  WebEngineConsole web;
  DesktopHarness d(web, nullptr, engine);
  d.menus.make = [] { return std::make_unique<WebEngineConsole>(); };
  d.h.launch();
  // At 2 s the warm-up has not fired yet, so the click below is the first thing that builds a
  // popover.
  d.h.scheduler.advance(2.0);  // the warm-up waits 3 s

  d.tray.click(StatusTray::Click::primary);
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.shell.popover().shown(); }, 30000)) << "the click opened nothing";
  EXPECT_EQ(d.menus.built, 1);
  EXPECT_EQ(menuRuns(engine), 1);
  WebConsole& menu = *d.menus.last;

  d.h.app->settings.micEnabled = true;
  d.h.capture.isRunning = true;
  d.h.day.lines.push_back({d.h.clock.now() - 30, QStringLiteral("hello popover"), QStringLiteral("Ana"), std::nullopt});
  d.h.app->pushMenuState();
  EXPECT_TRUE(TestEnv::waitFor(
      [&] { return ask(menu, QStringLiteral("document.getElementById('m-live').textContent")).toString().contains(
                QStringLiteral("Ana: hello popover")); },
      20000));
  EXPECT_EQ(ask(menu, QStringLiteral("document.getElementById('m-context').textContent")).toString(),
            QStringLiteral("System audio + mic"));
  EXPECT_EQ(ask(menu, QStringLiteral("document.getElementById('m-start').getAttribute('href')")).toString(),
            QStringLiteral("ktrcap://stop"));
  // A predicate that is never true turns waitFor into a 300 ms pause, giving the page time to
  // paint before the grab.
  TestEnv::waitFor([] { return false; }, 300);
  // Sampling every second pixel keeps the set small. More than 8 colours rules out a blank render.
  EXPECT_GT(distinctColours(d.shell.popover().window()->grab().toImage(), 2), 8) << "the popover is blank";

  // A click in the page reaches the application.
  ask(menu, QStringLiteral("document.getElementById('m-start').click(); true"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return d.h.capture.stops == 1; }, 10000));

  // The first click closes the open popover. A click 0.2 s later is ignored and one at 0.4 s opens
  // it, so clicks are ignored for some interval after closing, longer than 0.2 s and no longer
  // than 0.4 s.
  d.tray.click(StatusTray::Click::primary);
  EXPECT_FALSE(d.shell.popover().shown());
  d.h.clock.advance(0.2);
  d.tray.click(StatusTray::Click::primary);
  EXPECT_FALSE(d.shell.popover().shown());
  d.h.clock.advance(0.2);
  d.tray.click(StatusTray::Click::primary);
  EXPECT_TRUE(d.shell.popover().shown());

  // The scheduler now stands at 3.5 s, past the 3 s warm-up. The warm-up's page shows up as a
  // second menu run, while built stays at 1.
  d.h.scheduler.advance(1.5);
  ASSERT_TRUE(TestEnv::waitFor([&] { return menuRuns(engine) == 2; }, 20000)) << "the warm-up wrote no page";
  TestEnv::waitFor([] { return false; }, 500);
  EXPECT_EQ(d.menus.built, 1);
}

TEST(MenuPopoverWebEngine, AHangingPageScriptOpensNothingWhileTheMainLoopRunsOn) {
  FakeLogSink sink;
  AppLog::setSink(&sink);
  const QString engine = TestEnv::freshDir(QStringLiteral("engine"));
  TestEnv::writeFile(engine + QStringLiteral("/capture_ui.py"), "import time\ntime.sleep(60)\n");
  MainScheduler scheduler;
  double closedAt = 0;
  int built = 0;
  MenuPopover::Hooks hooks;
  // The hook counts every web view the popover asks for; a page that never finishes should ask for
  // none.
  hooks.makeWeb = [&]() -> std::unique_ptr<WebConsole> {
    ++built;
    return std::make_unique<WebEngineConsole>();
  };
  MenuPopover popover(EngineRunner([engine] { return engine; }), scheduler,
                      MenuPopover::pagePathIn(TestEnv::freshDir(QStringLiteral("run"))), closedAt, hooks, 2.0);
  int ticks = 0;
  // Ticks every 0.1 s; ten or more mean the loop kept running for about a second or longer while
  // the script hung.
  scheduler.every(0.1, [&] { ++ticks; });
  popover.toggle();
  const QString line = QStringLiteral("Quillon: the menu page script ran past its time limit; the popover stays shut");
  ASSERT_TRUE(TestEnv::waitFor([&] { return sink.lines().contains(line); }, 30000));
  EXPECT_GE(ticks, 10) << "the main loop waited for the page script";
  EXPECT_EQ(built, 0);
  EXPECT_FALSE(popover.shown());
  AppLog::setSink(nullptr);
}
