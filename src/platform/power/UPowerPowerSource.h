#pragma once
#include "platform/power/PowerSource.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

class QDBusMessage;

// The lid and the battery from UPower on the system bus: LidIsPresent,
// LidIsClosed and OnBattery, read once and then followed through
// PropertiesChanged, so a reading never waits on the bus. Without UPower
// the lid is unknown and the machine is not on battery.
class UPowerPowerSource final : public QObject, public PowerSource {
  Q_OBJECT
 public:
  explicit UPowerPowerSource(QDBusConnection system = QDBusConnection::systemBus());

  std::optional<bool> lidClosed() const override;
  bool onBattery() const override { return onBattery_; }
  void onLidChanged(std::function<void()> handler) override { lidHandler_ = std::move(handler); }
  void onBatteryChanged(std::function<void()> handler) override { batteryHandler_ = std::move(handler); }

 private Q_SLOTS:
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  void readAll();
  void apply(const QVariantMap& props);

  QDBusConnection system_;
  bool lidPresent_ = false;
  bool lidClosed_ = false;
  bool onBattery_ = false;
  std::function<void()> lidHandler_;
  std::function<void()> batteryHandler_;
};
