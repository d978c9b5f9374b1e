/*
 * Tests the menu bar that MainMenu builds from an Actions bundle of callbacks, and MenuActions,
 * which routes record toggling, capture pausing, folder opening and updater switches through
 * injected hooks. The fixture backs each hook with a plain field or counter, so every test reads
 * the hooks' effects directly from those members.
 */
#include "app/HotKeys.h"
#include "app/MainMenu.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {
// Finds an item by its text inside the named top-level menu, or returns null when either is
// absent.
QAction* find(QMenuBar& bar, const QString& menu, const QString& title) {
  for (QAction* top : bar.actions())
    if (top->text() == menu && top->menu())
      for (QAction* a : top->menu()->actions())
        if (a->text() == title) return a;
  return nullptr;
}
}  // namespace

TEST(MainMenu, BuildsTheSixMenusAndTheRecordKeyFollowsTheShortcut) {
  QString combo = QStringLiteral("cmd+shift+r");
  int abouts = 0, toggles = 0;
  MainMenu::Actions actions;
  actions.showAboutView = [&] { ++abouts; };
  actions.menuToggleRec = [&] { ++toggles; };
  actions.recCombo = [&] { return combo; };
  QMainWindow window;
  MainMenu::setupMainMenu(window, actions);
  QMenuBar* bar = window.menuBar();
  QStringList titles;
  for (QAction* a : bar->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"Quillon", "File", "Edit", "Recording", "Window", "Help"}));
  QAction* record = find(*bar, QStringLiteral("Recording"), QStringLiteral("Start / Stop Recording"));
  ASSERT_NE(record, nullptr);
  // The "cmd" part of the combo becomes Qt::META in the shortcut.
  EXPECT_EQ(record->shortcut(), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_R));
  record->trigger();
  EXPECT_EQ(toggles, 1);
  // Both About items call the same showAboutView callback, so two triggers make abouts 2.
  find(*bar, QStringLiteral("Help"), QStringLiteral("About Quillon"))->trigger();
  find(*bar, QStringLiteral("Quillon"), QStringLiteral("About Quillon"))->trigger();
  EXPECT_EQ(abouts, 2);

  // After rebuilding with the combo "none", the record item carries no shortcut.
  combo = QStringLiteral("none");
  MainMenu::setupMainMenu(window, actions);
  record = find(*window.menuBar(), QStringLiteral("Recording"), QStringLiteral("Start / Stop Recording"));
  EXPECT_TRUE(record->shortcut().isEmpty());
}

class MenuActionsTest : public ::testing::Test {
 protected:
  MenuActionsTest() : actions(clock, lastToggle, hooks()) {}
  MenuActions::Hooks hooks() {
    MenuActions::Hooks h;
    h.recording = [this] { return recording; };
    h.stopRecorder = [this] { recording = false; };
    h.startManual = [this] { recording = true; };
    h.clearAutoSession = [this] { autoSession = false; };
    h.capturesPaused = [this] { return paused; };
    h.setCapturesPaused = [this](bool p) { paused = p; };
    h.persist = [this] { ++persists; };
    h.refreshStatus = [this] { ++refreshes; };
    h.pushState = [this] { ++pushes; };
    h.outputDir = [] { return QStringLiteral("/rec"); };
    h.openInFileManager = [this](const QString& dir) { opened << dir; };
    h.flipUpdaterSwitch = [this](const QString& which) { flips << which; };
    return h;
  }
  FakeClock clock;
  // lastToggle starts far in the past, so the first toggle never falls inside the one-third-second
  // window.
  double lastToggle = -62135769600.0;
  bool recording = false, autoSession = true, paused = false;
  int persists = 0, refreshes = 0, pushes = 0;
  QStringList opened, flips;
  MenuActions actions;
};

// The toggle at 0 s starts recording, the one at 0.2 s is dropped, and the one at 0.7 s stops it
// and clears the auto session; refreshes and pushes count only the two accepted toggles.
TEST_F(MenuActionsTest, TogglesWithinAThirdOfASecondCountOnce) {
  actions.menuToggleRec();
  clock.advance(0.2);
  actions.menuToggleRec();
  EXPECT_TRUE(recording);
  clock.advance(0.5);
  actions.menuToggleRec();
  EXPECT_FALSE(recording);
  EXPECT_FALSE(autoSession);
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(pushes, 2);
}

// Pausing while idle still clears the auto session, persists once and refreshes and pushes once
// each.
TEST_F(MenuActionsTest, PausingStoresStopsAndRefreshesEvenWhenIdle) {
  actions.toggleCapturesPaused();
  EXPECT_TRUE(paused);
  EXPECT_FALSE(autoSession);
  EXPECT_EQ(persists, 1);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(pushes, 1);
  recording = true;
  actions.toggleCapturesPaused();  // unpausing starts nothing
  EXPECT_FALSE(paused);
  EXPECT_TRUE(recording);
}

TEST_F(MenuActionsTest, FolderAndUpdaterSwitches) {
  actions.openFolder();
  actions.updToggleMaster();
  actions.updToggleSilent();
  EXPECT_EQ(opened, QStringList{QStringLiteral("/rec")});
  // Each updater toggle passes its own switch name to flipUpdaterSwitch.
  EXPECT_EQ(flips, (QStringList{QStringLiteral("fullyAutomatic"), QStringLiteral("silentWhenActive")}));
}
