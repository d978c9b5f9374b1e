/*
 * Keeps the last known lid and battery state from UPower's properties on the system bus. The
 * constructor subscribes to PropertiesChanged before reading everything once with GetAll. Both
 * routes go through apply, which updates only the properties present and calls a handler only when
 * its reading changed. Without a connection nothing is read, so the defaults remain.
 */
#include "platform/power/UPowerPowerSource.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>

namespace {
const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kPath = QStringLiteral("/org/freedesktop/UPower");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// GetAll blocks for at most 1.5 s. A failed or late reply leaves the values as they were.
constexpr int kCallLimitMs = 1500;
}  // namespace

UPowerPowerSource::UPowerPowerSource(QDBusConnection system) : system_(std::move(system)) {
  if (!system_.isConnected()) return;
  system_.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  readAll();
}

std::optional<bool> UPowerPowerSource::lidClosed() const {
  // lidClosed_ is ignored while no lid is present.
  if (!lidPresent_) return std::nullopt;
  return lidClosed_;
}

void UPowerPowerSource::readAll() {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("GetAll"));
  // The GetAll argument is the interface name, which equals the service name.
  call << kService;
  const QDBusReply<QVariantMap> reply = system_.call(call, QDBus::Block, kCallLimitMs);
  if (reply.isValid()) apply(reply.value());
}

void UPowerPowerSource::apply(const QVariantMap& props) {
  // The before-value is read through lidClosed(), so a lid appearing counts as a change from
  // unknown.
  const std::optional<bool> lidBefore = lidClosed();
  const bool batteryBefore = onBattery_;
  if (props.contains(QStringLiteral("LidIsPresent"))) lidPresent_ = props.value(QStringLiteral("LidIsPresent")).toBool();
  if (props.contains(QStringLiteral("LidIsClosed"))) lidClosed_ = props.value(QStringLiteral("LidIsClosed")).toBool();
  if (props.contains(QStringLiteral("OnBattery"))) onBattery_ = props.value(QStringLiteral("OnBattery")).toBool();
  if (lidClosed() != lidBefore && lidHandler_) lidHandler_();
  if (onBattery_ != batteryBefore && batteryHandler_) batteryHandler_();
}

void UPowerPowerSource::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList& invalidated) {
  // Changes to other interfaces on the same object are ignored.
  if (interface != kService) return;
  // A property told as invalidated carries no value: read them all again.
  if (!invalidated.isEmpty()) {
    readAll();
    return;
  }
  apply(changed);
}
