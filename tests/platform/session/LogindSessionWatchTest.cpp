/*
 * Checks that LogindSessionWatch reads LockedHint when it is built, then passes logind's Lock,
 * Unlock, PrepareForSleep and PrepareForShutdown signals to its handlers once each. FakeLogind is
 * registered under /org/freedesktop/login1 on a named connection that owns org.freedesktop.login1.
 * The watch gets two more connections to the same session bus. The test sends the signals, polls
 * until the handlers have run, then waits a little longer so that any extra deliveries would show
 * up. It ends by checking that a signal from a connection not owning the name is ignored.
 */
#include "platform/session/LogindSessionWatch.h"
#include "support/TestEnv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <gtest/gtest.h>

// A stand-in for logind on a private bus: it answers GetSessionByPID and the
// LockedHint property, and sends the session's and the manager's signals.

namespace {
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// Matches on the member name only, whatever the interface or property: any GetSessionByPID gets
// kSessionPath and any Get gets lockedHint wrapped as a variant. Returning false leaves every
// other message unhandled.
class FakeLogind final : public QDBusVirtualObject {
 public:
  // Set before moveToThread and not changed after, so the server thread reads a settled value.
  bool lockedHint = false;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.member() == QLatin1String("GetSessionByPID")) {
      bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
      return true;
    }
    if (m.member() == QLatin1String("Get")) {
      bus.send(m.createReply(QVariant::fromValue(QDBusVariant(lockedHint))));
      return true;
    }
    return false;
  }
};

void emitSignal(QDBusConnection& bus, const QString& path, const QString& iface, const char* name,
                const QVariantList& args = {}) {
  QDBusMessage s = QDBusMessage::createSignal(path, iface, QString::fromLatin1(name));
  s.setArguments(args);
  // A failed send fails the test, but ASSERT_TRUE only returns from this helper; the test itself
  // carries on.
  ASSERT_TRUE(bus.send(s));
}
}  // namespace

TEST(LogindSessionWatch, LockUnlockAndSleepReachTheHandlersOnce) {
  QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind"));
  // The stand-in answers from its own thread: the watch's calls block.
  QThread server;
  server.start();
  FakeLogind fake;
  fake.lockedHint = true;
  fake.moveToThread(&server);
  // Destroyed before fake and server, since it is declared after them. The thread therefore stops
  // before either goes, even when an ASSERT leaves the test early. A QThread destroyed while still
  // running would abort.
  struct Stop {
    QThread& t;
    ~Stop() {
      t.quit();
      t.wait();
    }
  } stop{server};
  ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &fake,
                                           QDBusConnection::SubPath));
  ASSERT_TRUE(logind.registerService(kLogin1));

  // The private bus stands in for the system bus as well.
  LogindSessionWatch watch(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("system")),
                           QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("session")));
  // True because lockedHint was set to true before the watch was built.
  EXPECT_TRUE(watch.screenLocked()) << "LockedHint is read";
  std::vector<bool> locks;
  std::vector<bool> sleeps;
  int shutdowns = 0;
  watch.onShutdown([&] { ++shutdowns; });
  watch.onLockChanged([&](bool locked) { locks.push_back(locked); });
  watch.onSleepChanged([&](bool sleeping) { sleeps.push_back(sleeping); });

  const QString session = QStringLiteral("org.freedesktop.login1.Session");
  emitSignal(logind, kSessionPath, session, "Unlock");
  emitSignal(logind, kSessionPath, session, "Lock");
  // Trace from the locked state read at construction: Unlock gives false, Lock gives true, and
  // this repeated Lock adds nothing. That yields {false, true} below.
  emitSignal(logind, kSessionPath, session, "Lock");  // the same lock told twice
  emitSignal(logind, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
             "PrepareForSleep", {true});
  const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
  emitSignal(logind, QStringLiteral("/org/freedesktop/login1"), manager, "PrepareForShutdown", {false});
  // Only this call, carrying true, may reach onShutdown; the one above with false must not.
  emitSignal(logind, QStringLiteral("/org/freedesktop/login1"), manager, "PrepareForShutdown", {true});
  ASSERT_TRUE(TestEnv::waitFor([&] { return locks.size() >= 2 && !sleeps.empty() && shutdowns > 0; }, 5000));
  // The predicate is never true, so this simply waits 200 ms for any late duplicate to arrive
  // before counting.
  TestEnv::waitFor([] { return false; }, 200);
  EXPECT_EQ(locks, (std::vector<bool>{false, true}));
  EXPECT_EQ(sleeps, std::vector<bool>{true});
  EXPECT_EQ(shutdowns, 1) << "only the start of a shutdown ends the run";

  // A Lock from anyone but logind's owner is not a lock.
  QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
  // Sent by logind's owner, so the lock state flips back to false and locks grows to three.
  emitSignal(logind, kSessionPath, session, "Unlock");
  ASSERT_TRUE(TestEnv::waitFor([&] { return locks.size() == 3; }, 5000));
  emitSignal(stranger, kSessionPath, session, "Lock");
  TestEnv::waitFor([] { return false; }, 300);
  // Still three: the Lock sent through stranger, which does not own org.freedesktop.login1,
  // changed nothing.
  EXPECT_EQ(locks.size(), 3u);
}
