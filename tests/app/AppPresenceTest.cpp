/*
 * Tests how the application chooses between a tray icon and a taskbar presence. It also covers how
 * a stored choice is migrated, how the activation policy follows visible windows, and how the
 * window opens at launch only when a person started the app. The fixture hands AppPresence hooks
 * backed by plain fields, plus a fake clock and scheduler. Each test sets fields, calls a presence
 * method, advances time and reads what the hooks recorded.
 */
#include "app/AppPresence.h"
#include "support/TestEnv.h"

#include <QMainWindow>
#include <gtest/gtest.h>

namespace {
struct Store {
  UserDefaults d{TestEnv::freshDir() + QStringLiteral("/presence.json")};
};

class AppPresenceTest : public ::testing::Test {
 protected:
  // The gate reads `active` to learn whether the app is in front. The scheduler runs on the fake
  // clock, so delayed work fires only when a test advances it.
  AppPresenceTest() : scheduler(clock), gate(scheduler, [this] { return active; }) {}
  // Each hook writes to or reads a fixture field. A test therefore changes the scene by assigning
  // fields before calling presence.
  AppPresence::Hooks hooks() {
    AppPresence::Hooks h;
    h.openMainWindow = [this] { ++windowOpens; };
    h.setStatusItemVisible = [this](bool v) { trayShown.push_back(v); };
    h.visibleWindowCount = [this] { return windows; };
    h.applicationHidden = [this] { return hidden; };
    h.hasMainMenu = [] { return true; };
    h.activationPolicy = [this] { return policy; };
    h.setActivationPolicy = [this](ActivationPolicy p) {
      policy = p;
      policies.push_back(p);
    };
    return h;
  }
  FakeClock clock;
  FakeScheduler scheduler;
  bool active = false, hidden = false;
  int windows = 0, windowOpens = 0;
  std::vector<bool> trayShown;
  ActivationPolicy policy = ActivationPolicy::Accessory;
  std::vector<ActivationPolicy> policies;
  PersonGate gate;
};
}  // namespace

// A stored 1 means taskbar only, but only once migrated (second argument true). Before migration
// it resolves to the menu bar and asks for the marker to be written. No stored value, or an
// unknown one such as 7, also falls back to the menu bar, and 2 is not a valid raw value.
TEST(PresenceRules, ResolveAndChoices) {
  EXPECT_EQ(PresenceRules::resolve(1, false).choice, PresenceChoice::menuBar);
  EXPECT_TRUE(PresenceRules::resolve(1, false).writeMarker);
  EXPECT_EQ(PresenceRules::resolve(1, true).choice, PresenceChoice::dockOnly);
  EXPECT_EQ(PresenceRules::resolve(std::nullopt, true).choice, PresenceChoice::menuBar);
  EXPECT_EQ(PresenceRules::resolve(7, true).choice, PresenceChoice::menuBar);
  EXPECT_FALSE(PresenceRules::resolve(1, true).writeMarker);
  EXPECT_FALSE(Presence::fromRaw(2).has_value());
  EXPECT_EQ(Presence::title(PresenceChoice::dockOnly), QStringLiteral("Taskbar only"));
  EXPECT_TRUE(PresenceRules::wantsRegular(PresenceChoice::dockOnly, 0));
  EXPECT_FALSE(PresenceRules::wantsRegular(PresenceChoice::menuBar, 0));
}

TEST_F(AppPresenceTest, FirstLaunchResetsAStoredDockChoiceOnce) {
  Store store;
  store.d.set(PresenceRules::key, 1);
  {
    AppPresence presence(store.d, gate, scheduler, hooks());
    EXPECT_EQ(presence.choice(), PresenceChoice::menuBar);
  }
  // After the first presence the store holds 0 and the migrated flag. The second construction
  // therefore reads the menu bar again instead of resetting twice.
  EXPECT_EQ(store.d.integerForKey(PresenceRules::key), 0);
  EXPECT_TRUE(store.d.boolForKey(PresenceRules::migratedKey));
  AppPresence again(store.d, gate, scheduler, hooks());
  EXPECT_EQ(again.choice(), PresenceChoice::menuBar);
}

TEST_F(AppPresenceTest, MigratedDockChoiceHidesTheTrayAndStaysRegular) {
  Store store;
  store.d.set(PresenceRules::key, 1);
  store.d.set(PresenceRules::migratedKey, true);
  AppPresence presence(store.d, gate, scheduler, hooks());
  presence.launch();
  presence.didFinishLaunching();
  EXPECT_EQ(presence.choice(), PresenceChoice::dockOnly);
  // Taskbar-only hides the tray exactly once and keeps the policy Regular.
  EXPECT_EQ(trayShown, std::vector<bool>{false});
  EXPECT_EQ(presence.policy(), ActivationPolicy::Regular);
}

TEST_F(AppPresenceTest, PolicyFollowsWindowsButNotWhileHidden) {
  Store store;
  AppPresence presence(store.d, gate, scheduler, hooks());
  presence.launch();
  EXPECT_EQ(presence.policy(), ActivationPolicy::Accessory);
  windows = 1;
  presence.windowsChanged();
  EXPECT_EQ(presence.policy(), ActivationPolicy::Accessory);  // decided after the event
  // advance(0) runs the work scheduled with no delay, which is where the new policy is applied.
  scheduler.advance(0);
  EXPECT_EQ(presence.policy(), ActivationPolicy::Regular);
  hidden = true;
  windows = 0;
  // While hidden, the policy stays Regular even with no windows. Only after the app is visible
  // again does it drop to Accessory.
  presence.applyPolicy();
  EXPECT_EQ(presence.policy(), ActivationPolicy::Regular);
  hidden = false;
  presence.applyPolicy();
  EXPECT_EQ(presence.policy(), ActivationPolicy::Accessory);
  // The policy setter was called just twice, so the applyPolicy that left Regular unchanged while
  // hidden called no setter.
  EXPECT_EQ(policies, (std::vector<ActivationPolicy>{ActivationPolicy::Regular, ActivationPolicy::Accessory}));
}

TEST_F(AppPresenceTest, SetStoresShowsTheTrayAndTellsObservers) {
  Store store;
  AppPresence presence(store.d, gate, scheduler, hooks());
  int changes = 0;
  presence.onChanged.push_back([&] { ++changes; });
  presence.set(PresenceChoice::menuBar);  // the current one: nothing
  EXPECT_TRUE(trayShown.empty());
  presence.set(PresenceChoice::dockOnly);
  // The choice is stored as 1, the same raw value the migration tests plant.
  EXPECT_EQ(store.d.integerForKey(PresenceRules::key), 1);
  EXPECT_EQ(trayShown, std::vector<bool>{false});
  EXPECT_EQ(presence.policy(), ActivationPolicy::Regular);
  EXPECT_EQ(changes, 1);
}

// An activation one second after launch counts as a person opening the app. Two seconds is too
// late. Being active already at launch opens the window at once.
TEST_F(AppPresenceTest, WindowOpensAtLaunchOnlyWhenAPersonOpenedTheApplication) {
  Store store;
  AppPresence presence(store.d, gate, scheduler, hooks());
  presence.didFinishLaunching();
  EXPECT_TRUE(store.d.boolForKey(PresenceRules::hasLaunchedKey));
  scheduler.advance(2);
  EXPECT_EQ(windowOpens, 0);  // a start in the background
  gate.applicationBecameActive();
  EXPECT_EQ(windowOpens, 0);

  presence.didFinishLaunching();
  scheduler.advance(1);
  gate.applicationBecameActive();
  scheduler.advance(1);
  EXPECT_EQ(windowOpens, 1);

  active = true;
  presence.didFinishLaunching();
  EXPECT_EQ(windowOpens, 2);
}

// By 1.6 s the gate has already run the other outcome, so the later activation runs neither
// outcome again.
TEST_F(AppPresenceTest, PersonGateRunsExactlyOneOutcome) {
  int shows = 0, others = 0;
  gate.whenPersonOpened([&] { ++shows; }, [&] { ++others; });
  scheduler.advance(1.6);
  gate.applicationBecameActive();
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(others, 1);
}

// Only shown titled windows count. Tool panels and frameless windows leave the count unchanged,
// and a minimized titled window still counts. Comparing against `before` keeps windows already
// open in the process out of the result.
TEST(AppPresenceWindows, PanelsAndFramelessWindowsDoNotCount) {
  const int before = AppPresence::countVisibleWindows();
  QMainWindow titled, panel, frameless;
  panel.setWindowFlags(Qt::Tool);
  frameless.setWindowFlags(Qt::FramelessWindowHint);
  panel.show();
  frameless.show();
  EXPECT_EQ(AppPresence::countVisibleWindows(), before);
  titled.show();
  EXPECT_EQ(AppPresence::countVisibleWindows(), before + 1);
  titled.showMinimized();
  EXPECT_EQ(AppPresence::countVisibleWindows(), before + 1);
}
