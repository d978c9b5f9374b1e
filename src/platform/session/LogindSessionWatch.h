#pragma once
#include "platform/session/SessionBus.h"

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;

// Screen lock, sleep and shutdown on a Linux desktop: logind's session
// Lock/Unlock and Manager PrepareForSleep and PrepareForShutdown on the system bus, and the screen savers'
// ActiveChanged (freedesktop, GNOME) on the session bus. Without a bus the
// watch stays silent and the screen reads as unlocked.
class LogindSessionWatch final : public QObject, public SessionWatch {
  Q_OBJECT
 public:
  LogindSessionWatch(QDBusConnection system = QDBusConnection::systemBus(),
                     QDBusConnection session = QDBusConnection::sessionBus());

  void onLockChanged(std::function<void(bool)> handler) override { lock_ = std::move(handler); }
  void onSleepChanged(std::function<void(bool)> handler) override { sleep_ = std::move(handler); }
  void onShutdown(std::function<void()> handler) override { shutdown_ = std::move(handler); }
  bool screenLocked() const override;

 private Q_SLOTS:
  void lockSignal();
  void unlockSignal();
  void screenSaverChanged(bool active);
  void prepareForSleep(bool start);
  void prepareForShutdown(bool start);

 private:
  void setLocked(bool locked);
  QString findSessionPath() const;

  QDBusConnection system_;
  QDBusConnection session_;
  QString sessionPath_;
  bool locked_ = false;
  std::function<void(bool)> lock_;
  std::function<void(bool)> sleep_;
  std::function<void()> shutdown_;
};
