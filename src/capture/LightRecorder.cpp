/*
 * Reads the product name and memory size, classifies the machine as light and tracks whether it
 * runs on battery; active() needs all three: enabled, light and on battery. start subscribes to
 * battery changes and logs only on its first call. Each change then reaches refresh, which tells
 * the callback only when active flips.
 */
#include "capture/LightRecorder.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "platform/power/PowerSource.h"

#include <QFile>
#include <cmath>
#include <unistd.h>

namespace HardwareClass {
Reading read(const QString& productNameFile) {
  Reading r;
  QFile f(productNameFile);
  // An unreadable file leaves the name empty; the text stops at a NUL and loses surrounding
  // whitespace such as a trailing newline.
  if (f.open(QIODevice::ReadOnly)) {
    QByteArray bytes = f.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    r.productName = QString::fromUtf8(bytes).trimmed();
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // Memory rounds to the nearest GiB, so 15.6 GiB gives 16; if either sysconf call fails, it stays
  // 0.
  if (pages > 0 && pageSize > 0)
    r.memoryGB = std::llround(static_cast<double>(pages) * static_cast<double>(pageSize) / (1024.0 * 1024 * 1024));
  return r;
}

const Reading& machine() {
  // Initialized once, on the first call, by the language's thread-safe static initialization.
  static const Reading reading = read();
  return reading;
}

bool isLight(const QString& product, long long memGB, const std::optional<QString>& override) {
  if (override && !override->isEmpty()) return *override == QLatin1String("light");
  // Unknown memory (0) is not light by itself; 31 GB is light, 32 is not.
  return product.contains(QLatin1String("MacBook Air")) || (memGB >= 1 && memGB <= 31);
}
}  // namespace HardwareClass

LightRecorder::LightRecorder(PowerSource* power, UserDefaults* defaults, HardwareClass::Reading hardware)
    : power_(power), defaults_(defaults), hardware_(std::move(hardware)) {}

bool LightRecorder::enabled() const {
  return !defaults_ || defaults_->boolForKey(QStringLiteral("lightRecorder"), true);
}

bool LightRecorder::readBattery() const {
  if (defaults_ && defaults_->boolForKey(QStringLiteral("lightRecorderForceBattery"))) return true;
  return power_ && power_->onBattery();
}

void LightRecorder::start(std::function<void(bool)> onChange) {
  std::optional<QString> override;
  if (defaults_) override = defaults_->stringForKey(QStringLiteral("hardwareClass"));
  // Every call re-reads the override and the battery, not only the first.
  light_ = HardwareClass::isLight(hardware_.productName, hardware_.memoryGB, override);
  onBattery_ = readBattery();
  onChange_ = std::move(onChange);
  if (watching_) return;
  watching_ = true;
  if (power_) power_->onBatteryChanged([this] { refresh(); });
  auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
  NSLog(QStringLiteral("Quillon: light recorder: %1, %2 GB, light class %3, on battery %4, active %5")
            .arg(hardware_.productName.isEmpty() ? QStringLiteral("unknown Mac") : hardware_.productName)
            .arg(hardware_.memoryGB)
            .arg(b(light_), b(onBattery_), b(active())));
}

void LightRecorder::refresh() {
  const bool was = active();
  onBattery_ = readBattery();
  const bool now = active();
  if (now == was) return;
  NSLog(now ? "Quillon: light recorder: on battery, background model work waits for the charger"
            : "Quillon: light recorder: on the charger, background model work runs");
  if (onChange_) onChange_(now);
}
