/*
 * Tests DBusSessionBus, with each copy as its own named connection. The first copy to claim
 * becomes the single owner, and a later one learns another copy is running. A copy's show-window
 * request reaches the owner's callback with its activate flag. Control signals reach onControl
 * only for known names and only from a sender whose uid matches. Several checks wait with
 * TestEnv::waitFor, which keeps delivering bus events on this thread while polling a condition.
 */
#include "platform/session/DBusSessionBus.h"
#include "support/TestEnv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

// Each "copy" is its own connection to the wrapper's private session bus.

namespace {
QDBusConnection connection(const char* name) {
  // A distinct connection name gives a separate connection with its own unique bus name, so
  // several copies can live in one process.
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(name));
}

void sendSignal(QDBusConnection& bus, const char* member, const QVariantList& args) {
  QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/io/quillon/Quillon"), QStringLiteral("io.quillon.Quillon"),
                                              QString::fromLatin1(member));
  s.setArguments(args);
  // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on after a
  // failed send.
  ASSERT_TRUE(bus.send(s));
}
}  // namespace

TEST(DBusSessionBus, OneOwnerAndTheSecondCopyReachesItsWindow) {
  DBusSessionBus live(connection("live"));
  ASSERT_TRUE(live.connected());
  DBusSessionBus second(connection("second"));
  // Order matters: whichever copy claims first is the owner.
  EXPECT_EQ(live.claimSingleInstance(), SessionBus::Claim::Owner);
  EXPECT_EQ(second.claimSingleInstance(), SessionBus::Claim::AnotherCopy);

  std::vector<QMap<QString, QString>> seen;
  live.onShowWindow([&](const QMap<QString, QString>& info) { seen.push_back(info); });
  // The call returns once the live copy handled it, even though both copies
  // run in this one thread: Qt serves the call while blocking.
  std::atomic<bool> done{false};
  std::thread caller([&] {
    DBusSessionBus third(connection("third"));
    third.postShowWindow(true);
    third.postShowWindow(false);
    done = true;
  });
  const bool arrived = TestEnv::waitFor([&] { return done.load() && seen.size() == 2; }, 10000);
  // The thread is joined before any assertion, so it never outlives the locals it captured.
  caller.join();
  ASSERT_TRUE(arrived);
  // true arrives as activate "1", and false arrives as an empty map with no keys at all.
  EXPECT_EQ(seen[0].value("activate"), "1");
  EXPECT_TRUE(seen[1].isEmpty());
}

TEST(DBusSessionBus, ControlBroadcastsCarryTheirTextAndNeedOurUid) {
  DBusSessionBus same(connection("same"));
  std::vector<std::pair<QString, QString>> got;
  same.onControl([&](const QString& name, const QString& object) { got.emplace_back(name, object); });
  auto sender = connection("sender");
  // Only the three known names reach onControl, in the order sent. A non-string argument becomes
  // empty text, and the unknown name is dropped.
  sendSignal(sender, "capturePause", {QStringLiteral("5")});
  sendSignal(sender, "lockDrill", {});
  sendSignal(sender, "captureRestart", {42});  // not a string: the empty text
  sendSignal(sender, "somethingElse", {QStringLiteral("x")});
  ASSERT_TRUE(TestEnv::waitFor([&] { return got.size() >= 3; }, 5000));
  // The condition is never true, so this just keeps delivering events for 200 ms, giving a stray
  // fourth signal time to arrive before the count must be exactly 3.
  TestEnv::waitFor([] { return false; }, 200);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(QStringLiteral("capturePause"), QStringLiteral("5")));
  EXPECT_EQ(got[1], std::make_pair(QStringLiteral("lockDrill"), QString()));
  EXPECT_EQ(got[2], std::make_pair(QStringLiteral("captureRestart"), QString()));

  // The same signals from a sender of another uid change nothing.
  DBusSessionBus guarded(connection("guarded"), [](const QString&) { return std::optional<uint>(::getuid() + 1); });
  int strangers = 0;
  guarded.onControl([&](const QString&, const QString&) { ++strangers; });
  sendSignal(sender, "capturePause", {QStringLiteral("5")});
  // The first bus still logs the signal as a fourth entry, proving it was delivered, while
  // guarded's counter must stay at 0.
  ASSERT_TRUE(TestEnv::waitFor([&] { return got.size() == 4; }, 5000));
  TestEnv::waitFor([] { return false; }, 200);
  EXPECT_EQ(strangers, 0);
}
