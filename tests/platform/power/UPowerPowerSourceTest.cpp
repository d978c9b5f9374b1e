/*
 * Tests UPowerPowerSource against StandInUPower, which publishes LidIsPresent, LidIsClosed and
 * OnBattery. The source reads those values at construction and calls its change callbacks when
 * they change. A set that leaves a value as it was must call nothing. With no lid, no service or
 * no connection, the lid is unknown and the machine counts as on mains.
 */
#include "platform/power/UPowerPowerSource.h"
#include "support/StandInUPower.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {
QDBusConnection systemStandIn() {
  // A session-bus connection named "system", which is where StandInUPower registers. The power
  // source is handed this connection.
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("system"));
}
}  // namespace

TEST(UPowerPowerSource, ReadsTheLidAndBatteryAndFollowsTheirChanges) {
  StandInUPower upower({{QStringLiteral("LidIsPresent"), true},
                        {QStringLiteral("LidIsClosed"), false},
                        {QStringLiteral("OnBattery"), true}});
  ASSERT_TRUE(upower.registered());
  UPowerPowerSource power(systemStandIn());
  EXPECT_EQ(power.lidClosed(), std::optional<bool>(false));
  EXPECT_TRUE(power.onBattery());

  int lidChanges = 0;
  int batteryChanges = 0;
  power.onLidChanged([&] { ++lidChanges; });
  power.onBatteryChanged([&] { ++batteryChanges; });
  upower.set(QStringLiteral("LidIsClosed"), true);
  // Changes arrive asynchronously over the bus, so the test waits up to 5 s for the callback.
  ASSERT_TRUE(TestEnv::waitFor([&] { return lidChanges == 1; }, 5000));
  EXPECT_EQ(power.lidClosed(), std::optional<bool>(true));
  upower.set(QStringLiteral("OnBattery"), false);
  ASSERT_TRUE(TestEnv::waitFor([&] { return batteryChanges == 1; }, 5000));
  EXPECT_FALSE(power.onBattery());
  // A change that changes nothing is not told.
  upower.set(QStringLiteral("LidIsClosed"), true);
  upower.set(QStringLiteral("OnBattery"), true);
  ASSERT_TRUE(TestEnv::waitFor([&] { return batteryChanges == 2; }, 5000));
  EXPECT_EQ(lidChanges, 1);
}

TEST(UPowerPowerSource, WithoutALidOrWithoutUPowerTheLidIsUnknownAndOnMains) {
  {
    StandInUPower desktop({{QStringLiteral("LidIsPresent"), false}, {QStringLiteral("LidIsClosed"), true}});
    ASSERT_TRUE(desktop.registered());
    UPowerPowerSource power(systemStandIn());
    // LidIsClosed is true here, but LidIsPresent is false, so the lid reads as unknown.
    EXPECT_EQ(power.lidClosed(), std::nullopt) << "a lid that is not there is never closed";
  }
  // Once desktop's scope ends, no service answers, so the values fall back to unknown and not on
  // battery.
  UPowerPowerSource none(systemStandIn());
  EXPECT_EQ(none.lidClosed(), std::nullopt);
  EXPECT_FALSE(none.onBattery());
  // A connection looked up by a name that was never connected gives the same fallbacks.
  UPowerPowerSource noBus(QDBusConnection(QStringLiteral("not-connected")));
  EXPECT_EQ(noBus.lidClosed(), std::nullopt);
  EXPECT_FALSE(noBus.onBattery());
}
