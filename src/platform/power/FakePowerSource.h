/*
 * Gives a test direct control of the lid and battery readings. The getters return the public
 * fields. The setters change those fields and then call the stored handler, while writing a field
 * directly calls nothing.
 */
#pragma once
#include "platform/power/PowerSource.h"

// A power source a test sets by hand; setting a value tells the handler.
class FakePowerSource final : public PowerSource {
 public:
  std::optional<bool> lid;
  bool battery = false;

  std::optional<bool> lidClosed() const override { return lid; }
  bool onBattery() const override { return battery; }
  void onLidChanged(std::function<void()> handler) override { lidHandler_ = std::move(handler); }
  void onBatteryChanged(std::function<void()> handler) override { batteryHandler_ = std::move(handler); }

  void setLid(std::optional<bool> closed) {
    lid = closed;
    // A handler runs even when the value did not change.
    if (lidHandler_) lidHandler_();
  }
  void setBattery(bool on) {
    battery = on;
    if (batteryHandler_) batteryHandler_();
  }

 private:
  std::function<void()> lidHandler_;
  std::function<void()> batteryHandler_;
};
