/*
 * Checks the menus that PresenceMenuTarget builds over an AppPresence wired to recording hooks,
 * plus the PresenceContrast helpers. titles flattens a menu into its texts, with "-" for
 * separators, so a whole menu compares in one step. The first test goes through the two-item Show
 * In menu: checking, picking, refreshing after an outside change, and picking by tag. The second
 * installs the fallback menu bar, checks the application name in its items, and checks that Open
 * App opens the window and switches the activation policy. The last test covers the choice of
 * label colour and the luminance of white.
 */
#include "app/PresenceMenus.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {
QStringList titles(const QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}
}  // namespace

TEST(PresenceMenus, ShowInMenuChecksTheCurrentChoiceAndPicksByTag) {
  UserDefaults d(TestEnv::freshDir() + QStringLiteral("/p.json"));
  FakeClock clock;
  FakeScheduler scheduler(clock);
  // The gate's check always answers true, so changes of presence go through at once.
  PersonGate gate(scheduler, [] { return true; });
  AppPresence presence(d, gate, scheduler, {});
  std::vector<bool> tray;
  AppPresence::Hooks hooks;
  hooks.setStatusItemVisible = [&](bool v) { tray.push_back(v); };
  hooks.visibleWindowCount = [] { return 0; };
  ActivationPolicy policy = ActivationPolicy::Accessory;
  hooks.activationPolicy = [&] { return policy; };
  hooks.setActivationPolicy = [&](ActivationPolicy p) { policy = p; };
  presence.setHooks(hooks);
  int activations = 0;
  PresenceMenuTarget target(presence, [&] { ++activations; });

  // The menu is made with no parent, so the test owns it and frees it.
  std::unique_ptr<QMenu> menu(target.showInMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 2);
  QAction* menuBar = menu->actions()[0];
  QAction* dock = menu->actions()[1];
  EXPECT_TRUE(menuBar->isChecked());
  dock->trigger();
  EXPECT_EQ(presence.choice(), PresenceChoice::dockOnly);
  // Choosing Dock only hides the tray item: the hook is called exactly once, with false.
  EXPECT_EQ(tray, std::vector<bool>{false});
  presence.set(PresenceChoice::menuBar);  // changed elsewhere
  // menuNeedsUpdate reads the current choice again, which puts the check marks back after the
  // change made elsewhere.
  target.menuNeedsUpdate(*menu);
  EXPECT_TRUE(menuBar->isChecked());
  EXPECT_FALSE(dock->isChecked());
  // Tag 2 is the menu bar choice.
  target.pick(2);
  EXPECT_EQ(presence.choice(), PresenceChoice::menuBar);
}

TEST(PresenceMenus, FallbackMenuCarriesTheApplicationName) {
  UserDefaults d(TestEnv::freshDir() + QStringLiteral("/p.json"));
  FakeClock clock;
  FakeScheduler scheduler(clock);
  PersonGate gate(scheduler, [] { return true; });
  AppPresence presence(d, gate, scheduler, {});
  presence.appName = QStringLiteral("App");
  int opens = 0;
  AppPresence::Hooks hooks;
  hooks.openMainWindow = [&] { ++opens; };
  hooks.visibleWindowCount = [] { return 1; };
  ActivationPolicy policy = ActivationPolicy::Accessory;
  hooks.activationPolicy = [&] { return policy; };
  hooks.setActivationPolicy = [&](ActivationPolicy p) { policy = p; };
  presence.setHooks(hooks);
  PresenceMenuTarget target(presence, {});
  QMenuBar bar;
  target.installMainMenu(bar);
  // Three top-level menus; index 1 is not inspected here.
  ASSERT_EQ(bar.actions().size(), 3);
  const QMenu& app = *bar.actions()[0]->menu();
  EXPECT_EQ(titles(app), (QStringList{"About App", "-", "Settings…", "Show In", "-", "Hide App", "Hide Others",
                                      "Show All", "-", "Quit App"}));
  const QMenu& window = *bar.actions()[2]->menu();
  EXPECT_EQ(titles(window), (QStringList{"Minimize", "Zoom", "Close", "-", "Open App"}));
  window.actions().last()->trigger();
  EXPECT_EQ(opens, 1);
  // Opening the window moves the policy from Accessory to Regular.
  EXPECT_EQ(presence.policy(), ActivationPolicy::Regular);
}

TEST(PresenceContrast, LabelColours) {
  EXPECT_EQ(PresenceContrast::labelOn(Qt::black), QColor(Qt::white));
  EXPECT_EQ(PresenceContrast::labelOn(Qt::white), QColor(Qt::black));
  EXPECT_FALSE(PresenceContrast::whiteWins(0.2));
  // whiteWins is false at 0.2 and true at 0.15, so its cutoff lies between those two values.
  EXPECT_TRUE(PresenceContrast::whiteWins(0.15));
  EXPECT_NEAR(PresenceContrast::luminance(1, 1, 1), 1.0, 1e-9);
}
