#pragma once
#include "platform/session/SessionBus.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>
#include <optional>

class QDBusMessage;

// The session bus through Qt DBus. Broadcasts are signals on the object path
// of the bundle identifier with the bundle identifier as interface:
//   dbus-send --session --type=signal /io/quillon/Quillon io.quillon.Quillon.capturePause string:30
// The live copy also takes them as method calls on its bus name, which the
// second copy uses and which a sender should prefer: a one-shot sender of a
// signal may be gone before its uid can be asked, and is then ignored.
//   dbus-send --session --print-reply --dest=io.quillon.Quillon /io/quillon/Quillon io.quillon.Quillon.capturePause string:30
// A message from a sender whose uid is not ours is dropped.
class DBusSessionBus final : public QObject, public SessionBus {
  Q_OBJECT
 public:
  using UidOf = std::function<std::optional<uint>(const QString& sender)>;
  explicit DBusSessionBus(QDBusConnection connection = QDBusConnection::sessionBus(), UidOf uidOf = {});

  bool connected() const { return bus_.isConnected(); }
  // Asked again, it answers the first claim's outcome.
  Claim claimSingleInstance() override;
  void releaseSingleInstance() override;
  bool postShowWindow(bool activate) override;
  void onShowWindow(ShowWindowHandler handler) override;
  void onControl(ControlHandler handler) override;

 private Q_SLOTS:
  void showWindowSignal(const QDBusMessage& message);
  void controlSignal(const QDBusMessage& message);

 private:
  friend class BroadcastObject;
  Claim claim();
  bool fromOurUser(const QDBusMessage& message) const;
  bool deliver(const QDBusMessage& message);
  void subscribe(const char* member, const char* slot);

  QDBusConnection bus_;
  UidOf uidOf_;
  ShowWindowHandler showWindow_;
  ControlHandler control_;
  std::unique_ptr<QObject> object_;
  bool showSubscribed_ = false;
  bool controlSubscribed_ = false;
  std::optional<Claim> claim_;
};
