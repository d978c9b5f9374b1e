/*
 * Checks that LightRecorder's active state follows the power source's battery flag on light
 * hardware and that each change reaches the start() callback once. Also checks that settings can
 * force battery mode, turn the feature off, or mark the hardware heavy, and that those settings
 * are read at each query.
 */
#include "capture/LightRecorder.h"
#include "core/Settings.h"
#include "platform/power/FakePowerSource.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(LightRecorder, FollowsThePowerSourceAndTellsEachChangeOnce) {
  FakePowerSource power;
  LightRecorder light(&power, nullptr, {QStringLiteral("ThinkPad X1"), 16});
  std::vector<bool> told;
  light.start([&](bool active) { told.push_back(active); });
  EXPECT_TRUE(light.light());
  EXPECT_FALSE(light.active());
  power.setBattery(true);
  EXPECT_TRUE(light.active());
  // Repeating the same battery state sends no callback, so told holds one entry per real change.
  power.setBattery(true);
  power.setBattery(false);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  // A second start only replaces the callback; the watch stays one.
  int second = 0;
  light.start([&](bool) { ++second; });
  power.setBattery(true);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(told.size(), 2u);
}

TEST(LightRecorder, SettingsForceTheBatteryOrTurnItOff) {
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath(QStringLiteral("s.json")));
  defaults.set(QStringLiteral("lightRecorderForceBattery"), true);
  LightRecorder light(nullptr, &defaults, {QString(), 8});
  light.start(nullptr);
  EXPECT_TRUE(light.active()) << "no power source, yet forced onto the battery";
  defaults.set(QStringLiteral("lightRecorder"), false);
  EXPECT_FALSE(light.active()) << "the setting is read on every reading";
  defaults.set(QStringLiteral("hardwareClass"), QStringLiteral("heavy"));
  defaults.set(QStringLiteral("lightRecorder"), true);
  LightRecorder heavy(nullptr, &defaults, {QString(), 8});
  heavy.start(nullptr);
  EXPECT_FALSE(heavy.active());
  // HardwareClass::isLight needs a readable memory figure, so zero is not light, and 32 is not
  // light either.
  EXPECT_FALSE(HardwareClass::isLight(QString(), 0, std::nullopt)) << "unreadable memory is not light";
  EXPECT_FALSE(HardwareClass::isLight(QString(), 32, std::nullopt));
}
