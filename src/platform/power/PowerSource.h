#pragma once
#include <functional>
#include <optional>

// The machine's power: whether a laptop lid is closed and whether the
// machine runs on its battery. A machine without a lid, or a system that
// cannot tell, reads as lid unknown and not on battery.
class PowerSource {
 public:
  virtual ~PowerSource() = default;
  // None when there is no lid or its state cannot be read.
  virtual std::optional<bool> lidClosed() const = 0;
  virtual bool onBattery() const = 0;
  // Main thread; each replaces the earlier handler.
  virtual void onLidChanged(std::function<void()> handler) = 0;
  virtual void onBatteryChanged(std::function<void()> handler) = 0;
};
