/*
 * Checks what turning Always On does to the settings around it: retention, the login item,
 * auto-start and transcription. Each test builds a fresh harness and turns Always On the way the
 * menu does. It then reads back the live settings, the saved defaults and the requests the fake
 * login item received.
 */
#include "Harness.h"

#include <gtest/gtest.h>

namespace {
const QString kApprovalLine = QStringLiteral(
    "login item: asked for on, macOS says not enabled (likely awaiting approval in System Settings > General > Login "
    "Items)");

// Always On as the menu and the console turn it on.
void turnOn(Harness& h) {
  h.app->settings.alwaysOn = true;
  h.app->applyAlwaysOnBundle();
}
UserDefaults saved(const Harness& h) { return UserDefaults(h.defaults.filePath()); }
}  // namespace

// A retention of 24 hours was chosen by the user, so it is kept and no grandfather callback is
// queued. The marker key is written at once. Auto-start and transcription are switched on, and
// both are saved as true.
TEST(AlwaysOnBundle, AnOwnRetentionStaysAndIsSettledAtOnce) {
  Harness h;
  h.app->settings.retentionHours = 24;
  h.app->settings.autoStartOnLaunch = false;
  h.app->settings.transcribeEnabled = false;
  h.capture.setTranscribeEnabled(false);
  turnOn(h);
  EXPECT_TRUE(h.keep.grandfathers.empty());
  EXPECT_TRUE(h.defaults.boolForKey(QStringLiteral("retention113")));
  EXPECT_EQ(h.app->settings.retentionHours, 24);
  EXPECT_TRUE(h.app->settings.launchAtLogin);
  EXPECT_EQ(h.loginItem.requests, QStringList{QStringLiteral("register")});
  EXPECT_TRUE(h.capture.transcribeEnabled());
  for (const char* key : {"autoStartOnLaunch", "transcribeEnabled"})
    EXPECT_EQ(saved(h).storedBool(QString::fromLatin1(key)), true) << key;
}

// Turning Always On queues exactly one callback, and the marker is held back until it runs. Only a
// moved store with Always On still on turns 48 or 0 into 168 hours, writes the marker and pushes
// the console once. Otherwise retention stays as it was, for example 48 when not moved.
TEST(AlwaysOnBundle, TheDefaultOrNoRetentionBecomesAWeekOnlyAfterTheRecordingsMoved) {
  struct Case {
    qint64 retention;
    bool moved;
    bool stillOn;
    qint64 after;
  };
  for (const Case c : {Case{48, true, true, 168}, Case{0, true, true, 168}, Case{48, false, true, 48},
                       Case{0, true, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.retention << " moved " << c.moved << " still on " << c.stillOn);
    Harness h;
    h.app->settings.retentionHours = c.retention;
    turnOn(h);
    ASSERT_EQ(h.keep.grandfathers.size(), 1u);
    EXPECT_FALSE(h.defaults.contains(QStringLiteral("retention113")));  // not before the move answers
    // Always On may be turned off before the move answers. The case with stillOn false shows the
    // callback checks the setting at the time it runs.
    h.app->settings.alwaysOn = c.stillOn;
    const int pushes = h.console.pushes;
    h.keep.grandfathers.front()(c.moved);
    const bool changed = c.after == 168;
    EXPECT_EQ(h.app->settings.retentionHours, c.after);
    EXPECT_EQ(saved(h).integerForKey(QStringLiteral("retentionHours")), c.after);
    EXPECT_EQ(h.defaults.boolForKey(QStringLiteral("retention113")), changed);
    EXPECT_EQ(h.console.pushes, pushes + (changed ? 1 : 0));
  }
}

TEST(AlwaysOnBundle, TheLoginItemFollowsWhatTheDesktopReports) {
  {  // a copy that is not installed: no login item, the rest of the bundle still on
    Harness h;
    h.loginItem.installed = false;
    turnOn(h);
    EXPECT_FALSE(h.app->settings.launchAtLogin);
    EXPECT_TRUE(h.app->settings.autoStartOnLaunch);
    EXPECT_TRUE(h.app->settings.transcribeEnabled);
    EXPECT_FALSE(h.logged(kApprovalLine));
  }
  {  // held for approval
    Harness h;
    h.loginItem.holdsForApproval = true;
    // Held for approval, the login item stays off and the approval line is logged.
    h.app->setLaunchAtLogin(true);
    EXPECT_FALSE(h.app->settings.launchAtLogin);
    EXPECT_TRUE(h.logged(kApprovalLine));
  }
  {  // refused with an error: said, then read afresh
    Harness h;
    // The error is logged first. The status is then read again, still not enabled, so the approval
    // line follows.
    h.loginItem.error = QStringLiteral("could not write /x");
    h.app->setLaunchAtLogin(true);
    EXPECT_TRUE(h.logged(QStringLiteral("login item: could not write /x")));
    EXPECT_TRUE(h.logged(kApprovalLine));
    EXPECT_FALSE(h.app->settings.launchAtLogin);
  }
  {  // turning it off never asks for approval
    Harness h;
    // Starting as enabled and loading settings makes launchAtLogin true, so turning it off sends a
    // single unregister request.
    h.loginItem.current = LoginItem::Status::enabled;
    h.app->loadSettings();
    EXPECT_TRUE(h.app->settings.launchAtLogin);
    h.app->setLaunchAtLogin(false);
    EXPECT_FALSE(h.app->settings.launchAtLogin);
    EXPECT_EQ(h.loginItem.requests, QStringList{QStringLiteral("unregister")});
    EXPECT_FALSE(h.logged(kApprovalLine));
  }
}
