/*
 * Pins the power conversions bit for bit. Every comparison is EXPECT_EQ on doubles or integers, so
 * any change in the order of multiplications and divisions that moves the last bit fails.
 * Readings, alarm limits derived from a nominal value and a percentage, and the truncated integers
 * written to the log are each checked over tables that include zero and the largest 16-bit count.
 */
#include <gtest/gtest.h>

#include "PowerUnits.h"

namespace {

TEST(PowerUnits, ReadingsInTheirUnits) {
  // Exact doubles: the product is scaled by 122.07, then by 5.835, then by 10^-9, in that order.
  struct Case {
    uint16_t c, v;
    double mA, volts, watts;
  };
  const Case cases[] = {
      {1000, 9000, 122.07, 52.515, 6.41050605},
      {1234, 5678, 150.63438, 33.13113, 4.9906872262494},  // (mA / 1000) * V gives 4.990687226249399
      {3, 7, 0.36621, 0.040845, 1.4957847449999997e-05},   // (mA / 1000) * V gives 1.495784745e-05
      {65535, 65535, 7999.8574499999995, 382.396725, 3059.1192893468515},
      {0, 65535, 0.0, 382.396725, 0.0},
  };
  // For 1000 and 9000 counts: 9000000 × 122.07 = 1098630000, then × 5.835 = 6410506050, then ×
  // 10^-9 = 6.41050605 W.
  for (const Case& k : cases) {
    EXPECT_EQ(countToMilliamps(k.c), k.mA) << k.c;
    EXPECT_EQ(countToVolts(k.v), k.volts) << k.v;
    EXPECT_EQ(readingsToWatts(k.c, k.v), k.watts) << k.c << " " << k.v;
  }
}

TEST(PowerUnits, LimitsInTheirArithmeticOrder) {
  struct Case {
    double nominal, percent;
    double cUp, cLow, vUp, vLow, pUp, pLow;  // counts, as the derivation must give them bit for bit
  };
  const Case cases[] = {
      // 0 %: both limits at the nominal value in counts.
      {100, 0, 819.2020971573687, 819.2020971573687, 17137.96058269066, 17137.96058269066, 140394532.5034051,
       140394532.5034051},
      {100, 20, 983.0425165888424, 655.361677725895, 20565.55269922879, 13710.368466152528, 168473439.0040861,
       112315626.00272408},
      // 100 %: the lower limit is 0; 150 %: negative.
      {100, 100, 1638.4041943147374, 0.0, 34275.92116538132, 0.0, 280789065.0068102, 0.0},
      {100, 150, 2048.005242893422, -409.60104857868436, 42844.90145672665, -8568.98029134533,
       350986331.25851274, -70197266.25170255},
      {0, 20, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      // Dividing by 122.07 * 5.835 at once would give 68091348.26415148 before the factor.
      {48.5, 12.5, 446.97714426148934, 347.6488899811584, 9350.899742930593, 7272.922022279349,
       76602766.7971704, 59579929.73113254},
  };
  // For 100 at 0 %, the current limit equals 100 / 0.12207 = 819.20 counts and the voltage limit
  // 100 / 0.005835 = 17137.96 counts. At 20 % the limits are 1.2 and 0.8 times these, e.g. 983.04
  // and 655.36.
  for (const Case& c : cases) {
    tpowalarm s;
    s.alarm_power_Current_v = c.nominal;
    s.alarm_power_Voltage_v = c.nominal;
    s.alarm_power_Power_v = c.nominal;
    s.alarm_power_Current = c.percent;
    s.alarm_power_Voltage = c.percent;
    s.alarm_power_Power = c.percent;
    tpowalarmx x;
    // deriveLimits puts each upper limit in the *_v member of x and each lower limit in the *_vx
    // member.
    deriveLimits(s, x);
    EXPECT_EQ(x.alarm_power_Current_v, c.cUp) << c.nominal << " " << c.percent;
    EXPECT_EQ(x.alarm_power_Current_vx, c.cLow) << c.nominal << " " << c.percent;
    EXPECT_EQ(x.alarm_power_Voltage_v, c.vUp) << c.nominal << " " << c.percent;
    EXPECT_EQ(x.alarm_power_Voltage_vx, c.vLow) << c.nominal << " " << c.percent;
    EXPECT_EQ(x.alarm_power_Power_v, c.pUp) << c.nominal << " " << c.percent;
    EXPECT_EQ(x.alarm_power_Power_vx, c.pLow) << c.nominal << " " << c.percent;
  }
}

TEST(PowerUnits, LoggedValuesAreTruncatedAndNeverCutTo32Bits) {
  struct Case {
    int64_t (*convert)(uint32_t);
    uint32_t reading;
    int64_t logged;
  };
  // Captureless lambdas convert to the plain function pointer in Case, so one table can mix the
  // 16-bit converters with the 32-bit one.
  const auto current = [](uint32_t c) { return currentToNanoamps(static_cast<uint16_t>(c)); };
  const auto voltage = [](uint32_t v) { return voltageToMicrovolts(static_cast<uint16_t>(v)); };
  const auto power = [](uint32_t p) { return powerToPicowatts(p); };
  // 17593 counts give 2147577510 nA, past INT32_MAX of 2147483647. The power reading is the
  // product of both counts, up to 65535 × 65535 = 4294836225, which still fits in uint32_t.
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
