#include <gtest/gtest.h>

#include "PowerUnits.h"

namespace {

TEST(PowerUnits, ReadingsInTheirUnits) {
  EXPECT_DOUBLE_EQ(countToMilliamps(1000), 122.07);
  EXPECT_DOUBLE_EQ(countToVolts(9000), 52.515);
  EXPECT_DOUBLE_EQ(readingsToWatts(1000, 9000), 6.41050605);
  EXPECT_EQ(countToMilliamps(0), 0.0);
}

TEST(PowerUnits, LimitsInTheirArithmeticOrder) {
  struct Case {
    double nominal, percent;
  };
  // 0 % (both limits at nominal), 20 %, 100 % (lower limit 0), 150 % (lower limit negative), nominal 0.
  for (const Case& c :
       {Case{100, 0}, Case{100, 20}, Case{100, 100}, Case{100, 150}, Case{0, 20}, Case{48.5, 12.5}}) {
    tpowalarm s;
    s.alarm_power_Current_v = c.nominal;
    s.alarm_power_Voltage_v = c.nominal;
    s.alarm_power_Power_v = c.nominal;
    s.alarm_power_Current = c.percent;
    s.alarm_power_Voltage = c.percent;
    s.alarm_power_Power = c.percent;
    tpowalarmx x;
    deriveLimits(s, x);
    const double cc = c.nominal * 1000 / 122.07;
    const double vc = c.nominal * 1000 / 5.835;
    const double pc = c.nominal * 1000000000 / 122.07 / 5.835;
    // Exact equality: a different order of the same operations moves the last bits.
    EXPECT_EQ(x.alarm_power_Current_v, (c.percent / 100 + 1) * cc) << c.nominal << " " << c.percent;
    EXPECT_EQ(x.alarm_power_Current_vx, (1 - c.percent / 100) * cc) << c.nominal << " " << c.percent;
    EXPECT_EQ(x.alarm_power_Voltage_v, (c.percent / 100 + 1) * vc);
    EXPECT_EQ(x.alarm_power_Voltage_vx, (1 - c.percent / 100) * vc);
    EXPECT_EQ(x.alarm_power_Power_v, (c.percent / 100 + 1) * pc);
    EXPECT_EQ(x.alarm_power_Power_vx, (1 - c.percent / 100) * pc);
  }
  tpowalarm s;
  s.alarm_power_Current_v = 100;
  s.alarm_power_Current = 100;
  tpowalarmx x;
  deriveLimits(s, x);
  EXPECT_EQ(x.alarm_power_Current_vx, 0.0);
  s.alarm_power_Current = 150;
  deriveLimits(s, x);
  EXPECT_LT(x.alarm_power_Current_vx, 0.0);
  s.alarm_power_Current = 0;
  deriveLimits(s, x);
  EXPECT_EQ(x.alarm_power_Current_v, x.alarm_power_Current_vx);
}

TEST(PowerUnits, LoggedValuesAreTruncatedAndNeverCutTo32Bits) {
  struct Case {
    int64_t (*convert)(uint32_t);
    uint32_t reading;
    int64_t logged;
  };
  const auto current = [](uint32_t c) { return currentToNanoamps(static_cast<uint16_t>(c)); };
  const auto voltage = [](uint32_t v) { return voltageToMicrovolts(static_cast<uint16_t>(v)); };
  const auto power = [](uint32_t p) { return powerToPicowatts(p); };
  const Case cases[] = {
      {current, 1, 122070},
      {current, 17593, 2147577510},  // above 2147 mA
      {current, 65535, 7999857449},  // 7999857449.999999 truncated, not rounded
      {voltage, 9000, 52515000},
      {voltage, 65535, 382396725},
      {power, 3, 2136835},  // 2136835.35
      {power, 1000 * 9000, 6410506050000},
      {power, 65535u * 65535u, 3059119289346851},
  };
  for (const Case& c : cases) EXPECT_EQ(c.convert(c.reading), c.logged) << c.reading;
}

}  // namespace
