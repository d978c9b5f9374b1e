#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class PowerSource;
class UserDefaults;

// Whether this machine is light: a small laptop, or 1 to 31 GB of memory.
namespace HardwareClass {
struct Reading {
  QString productName;  // "" when unreadable
  long long memoryGB = 0;
};
// The DMI product name and the physical memory, read once per process.
const Reading& machine();
Reading read(const QString& productNameFile = QStringLiteral("/sys/class/dmi/id/product_name"));
// A set override decides alone: "light" is light, any other text is not.
bool isLight(const QString& product, long long memGB, const std::optional<QString>& override);
}  // namespace HardwareClass

// On a light machine running on its battery, recording and live
// transcription go on while background model work waits for the charger.
// `active` is the one switch the other subsystems read, from any thread.
class LightRecorder {
 public:
  LightRecorder(PowerSource* power, UserDefaults* defaults,
                HardwareClass::Reading hardware = HardwareClass::machine());

  bool enabled() const;  // the `lightRecorder` setting, on unless set off
  bool active() const { return enabled() && light_.load() && onBattery_.load(); }
  bool light() const { return light_.load(); }
  bool onBattery() const { return onBattery_.load(); }
  bool readBattery() const;

  // Main thread: on the first tick. Later calls only replace the callback.
  void start(std::function<void(bool active)> onChange);
  // Reads the battery again; a change of `active` is logged and told.
  void refresh();

 private:
  PowerSource* power_;
  UserDefaults* defaults_;
  HardwareClass::Reading hardware_;
  std::atomic<bool> light_{false};
  std::atomic<bool> onBattery_{false};
  bool watching_ = false;
  std::function<void(bool)> onChange_;
};
