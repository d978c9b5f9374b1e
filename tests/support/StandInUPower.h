#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>
#include <mutex>

// A stand-in for UPower on a private bus: it answers the properties' GetAll
// from its own thread (the reader's call blocks) and tells changes with
// PropertiesChanged, as UPower does. Needs a session bus (with-dbus.sh),
// which stands in for the system bus.
class StandInUPower final : public QDBusVirtualObject {
 public:
  static inline const QString service = QStringLiteral("org.freedesktop.UPower");
  static inline const QString path = QStringLiteral("/org/freedesktop/UPower");

  explicit StandInUPower(QVariantMap props)
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("upower"))),
        props_(std::move(props)) {
    thread_.start();
    moveToThread(&thread_);
    registered_ = bus_.registerVirtualObject(path, this) && bus_.registerService(service);
  }
  ~StandInUPower() override {
    bus_.unregisterService(service);
    bus_.unregisterObject(path);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("upower"));
  }
  bool registered() const { return registered_; }

  // Sets one property and tells it.
  void set(const QString& name, const QVariant& value) {
    {
      std::lock_guard<std::mutex> g(lock_);
      props_[name] = value;
    }
    QDBusMessage s = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("PropertiesChanged"));
    s << service << QVariantMap{{name, value}} << QStringList{};
    bus_.send(s);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.member() != QLatin1String("GetAll")) return false;
    std::lock_guard<std::mutex> g(lock_);
    bus.send(m.createReply(QVariant::fromValue(props_)));
    return true;
  }

 private:
  QDBusConnection bus_;
  QThread thread_;
  std::mutex lock_;
  QVariantMap props_;
  bool registered_ = false;
};
