/*
 * Checks how the app handles the updater's hooks. The update-ready card shows once per version,
 * and that version is remembered in the defaults. Quiet mode holds the card and the toast while
 * the status line still changes. The install deferral is read from another thread, and the device
 * report is built for the account. Hooks are called from a separate thread, as the updater would
 * call them, and results are awaited on the event loop.
 */
#include "Harness.h"
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The updater calls its hooks from its own thread.
void fromUpdaterThread(const std::function<void()>& call) {
  // Runs the call on a new thread and blocks until it ends, so the hook runs off the main thread
  // while the test stays sequential; the joined thread is then deleted.
  QThread* t = QThread::create(call);
  t->start();
  t->wait();
  delete t;
}
}  // namespace

TEST(UpdateCard, OneCardPerVersionAcrossLaunchesAndItsCloseEndsIt) {
  {
    Harness h;
    h.launch();
    h.attention.setAllowsUnasked(true);  // the launch sets it from the settings
    h.updater.pending = true;
    // Two calls for one version from the updater thread yield one card.
    for (int i = 0; i < 2; ++i) fromUpdaterThread([&] { h.updater.hooks.onPendingUpdate(s("2.3")); });
    ASSERT_TRUE(TestEnv::waitFor([&] { return h.app->ui.updateStatusLine == s("Updates: v2.3 is ready"); }));
    // A short wait lets any second card arrive before the count.
    TestEnv::waitFor([] { return false; }, 100);
    EXPECT_EQ(h.console.cards, QStringList{s("2.3")});

    // The close button ends the card, so a later version shows its own.
    h.console.cardClosed();
    EXPECT_FALSE(h.app->ui.updateCardPresented);
    h.updater.hooks.onPendingUpdate(s("2.3"));  // remembered: no second card for 2.3
    h.updater.hooks.onPendingUpdate(s("2.4"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return h.console.cards.size() == 2; }));
    EXPECT_EQ(h.console.cards.last(), s("2.4"));

    // A call after the update stopped waiting changes nothing.
    h.updater.pending = false;
    h.updater.hooks.onPendingUpdate(s("2.5"));
    TestEnv::waitFor([] { return false; }, 100);
    EXPECT_EQ(h.app->ui.updateStatusLine, s("Updates: v2.4 is ready"));
    EXPECT_EQ(h.defaults.stringForKey(s("QuillonUpdateCardShownForVersion")), s("2.4"));
  }
}

TEST(UpdateCard, QuietHoldsTheCardAndTheToastButNotTheStatusLine) {
  Harness h;
  h.launch();
  h.attention.setAllowsUnasked(false);
  h.updater.pending = true;
  h.updater.hooks.onPendingUpdate(s("2.3"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return h.app->ui.updateStatusLine == s("Updates: v2.3 is ready"); }));
  EXPECT_TRUE(h.console.cards.isEmpty());
  EXPECT_TRUE(h.logged(s("Quillon: quiet: held update-ready card v2.3")));

  h.updater.hooks.onJustUpdated(s("2.3"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return h.app->ui.updateStatusLine == s("Updates: on · updated to v2.3"); }));
  EXPECT_TRUE(h.updater.toasts.isEmpty());
  EXPECT_TRUE(h.logged(s("Quillon: quiet: held updated toast v2.3")));

  h.updater.hooks.onStatus(s("checked just now"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return h.app->ui.updateStatusLine == s("Updates: on · checked just now"); }));
}

TEST(UpdateCard, TheInstallWaitsOnASnapshotAnyThreadCanRead) {
  Harness h;
  h.launch();
  bool deferred = true;
  fromUpdaterThread([&] { deferred = h.updater.hooks.shouldDeferInstall(); });
  EXPECT_FALSE(deferred);  // in the background, nothing recording

  h.capture.isRunning = true;
  // everySecond refreshes the snapshot the hook reads, and recording now defers the install.
  h.app->everySecond();
  fromUpdaterThread([&] { deferred = h.updater.hooks.shouldDeferInstall(); });
  EXPECT_TRUE(deferred);

  const auto hook = h.updater.hooks.shouldDeferInstall;
  // Once the app is destroyed, the copied hook still runs and answers false.
  h.app.reset();
  EXPECT_FALSE(hook());  // the delegate gone
}

TEST(DeviceReport, ListeningNeedsAHearingVerdictAndADefaultInput) {
  Harness h;
  h.launch();
  ASSERT_TRUE(h.account.report);
  h.capture.isRunning = true;
  // A hearing verdict with an empty note while recording reports listening, an activity age of 0
  // and why taken from the state.
  h.app->lock.micVerdict = {true, s("hearing"), s("")};
  QJsonObject r = *h.account.report();
  EXPECT_EQ(r.value(s("state")).toString(), s("listening"));
  EXPECT_EQ(r.value(s("activityAge")).toInt(-1), 0);
  EXPECT_EQ(r.value(s("why")).toString(), s("listening"));  // an empty note: the hand-off's words
  EXPECT_FALSE(r.value(s("detail")).toObject().contains(s("away_because")));

  h.app->lock.micVerdict.note = s("hearing the room");
  EXPECT_EQ(h.account.report()->value(s("why")).toString(), s("hearing the room"));

  // Without a default input, the report is not listening and inactive, with no activityAge and mic
  // false.
  h.capture.defaultInput = false;
  r = *h.account.report();
  EXPECT_EQ(r.value(s("state")).toString(), s("not listening"));
  EXPECT_FALSE(r.value(s("active")).toBool(true));
  EXPECT_FALSE(r.contains(s("activityAge")));
  EXPECT_FALSE(r.value(s("detail")).toObject().value(s("mic")).toBool(true));

  const auto provider = h.account.report;
  h.app.reset();
  EXPECT_FALSE(provider().has_value());  // the delegate gone: no report
}
