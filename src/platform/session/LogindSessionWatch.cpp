/*
 * Turns the login session's D-Bus notices into the three SessionWatch callbacks. The constructor
 * finds this process's logind session and subscribes to its Lock and Unlock signals, to the
 * manager's sleep and shutdown signals on the system bus, and to each screen saver's ActiveChanged
 * on the session bus. It then reads the current lock state into locked_. Every lock source goes
 * through setLocked, which forwards only changes, so that starting value decides whether the first
 * signal counts as one.
 */
#include "platform/session/LogindSessionWatch.h"

#include "core/Log.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <unistd.h>

namespace {
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

struct Saver {
  const char* service;
  const char* path;
};
const Saver kSavers[] = {{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
                         {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"}};
}  // namespace

LogindSessionWatch::LogindSessionWatch(QDBusConnection system, QDBusConnection session)
    : system_(std::move(system)), session_(std::move(session)) {
  if (system_.isConnected()) {
    sessionPath_ = findSessionPath();
    // With no session path the Lock and Unlock subscriptions are skipped; sleep and shutdown are
    // still watched.
    if (!sessionPath_.isEmpty()) {
      system_.connect(kLogin1, sessionPath_, kSession, QStringLiteral("Lock"), this, SLOT(lockSignal()));
      system_.connect(kLogin1, sessionPath_, kSession, QStringLiteral("Unlock"), this, SLOT(unlockSignal()));
    }
    system_.connect(kLogin1, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    system_.connect(kLogin1, kManagerPath, kManager, QStringLiteral("PrepareForShutdown"), this,
                    SLOT(prepareForShutdown(bool)));
  } else {
    NSLog("Quillon: no system bus; sleep and session-lock notices are not available");
  }
  if (session_.isConnected()) {
    // One slot serves both savers, so either one's ActiveChanged sets the shared lock state.
    for (const Saver& s : kSavers)
      session_.connect(QString::fromLatin1(s.service), QString::fromLatin1(s.path), QString::fromLatin1(s.service),
                       QStringLiteral("ActiveChanged"), this, SLOT(screenSaverChanged(bool)));
  }
  locked_ = screenLocked();
}

QString LogindSessionWatch::findSessionPath() const {
  QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
  call << static_cast<uint>(::getpid());
  // Ask logind which session holds this PID, waiting at most two seconds; on an error or timeout,
  // fall back to the session id from the environment.
  QDBusReply<QDBusObjectPath> byPid = system_.call(call, QDBus::Block, 2000);
  if (byPid.isValid()) return byPid.value().path();
  const QString id = qEnvironmentVariable("XDG_SESSION_ID");
  // An empty path tells the constructor and screenLocked that there is no logind session to ask.
  if (id.isEmpty()) return {};
  QDBusMessage get = QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManager, QStringLiteral("GetSession"));
  get << id;
  QDBusReply<QDBusObjectPath> byId = system_.call(get, QDBus::Block, 2000);
  return byId.isValid() ? byId.value().path() : QString();
}

bool LogindSessionWatch::screenLocked() const {
  if (system_.isConnected() && !sessionPath_.isEmpty()) {
    QDBusMessage get = QDBusMessage::createMethodCall(kLogin1, sessionPath_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kSession << QStringLiteral("LockedHint");
    QDBusReply<QDBusVariant> hint = system_.call(get, QDBus::Block, 1000);
    // Only a true LockedHint settles it; false or unreadable falls through to the screen savers.
    if (hint.isValid() && hint.value().variant().toBool()) return true;
  }
  if (session_.isConnected()) {
    for (const Saver& s : kSavers) {
      QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(s.service), QString::fromLatin1(s.path),
                                                         QString::fromLatin1(s.service), QStringLiteral("GetActive"));
      QDBusReply<bool> active = session_.call(call, QDBus::Block, 500);
      // The first saver that answers GetActive decides, whether it says true or false.
      if (active.isValid()) return active.value();
    }
  }
  return false;
}

void LogindSessionWatch::setLocked(bool locked) {
  // logind and the screen saver often both report one lock: tell it once.
  if (locked == locked_) return;
  locked_ = locked;
  if (lock_) lock_(locked);
}

void LogindSessionWatch::lockSignal() { setLocked(true); }
void LogindSessionWatch::unlockSignal() { setLocked(false); }
void LogindSessionWatch::screenSaverChanged(bool active) { setLocked(active); }

// Both edges are passed on: true before the system sleeps, false once it has woken.
void LogindSessionWatch::prepareForSleep(bool start) {
  if (sleep_) sleep_(start);
}

void LogindSessionWatch::prepareForShutdown(bool start) {
  // Only the start edge is passed on; a false PrepareForShutdown, a cancelled shutdown, is
  // ignored.
  if (start && shutdown_) shutdown_();
}
