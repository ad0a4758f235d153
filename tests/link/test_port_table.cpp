#include <gtest/gtest.h>

#include <cmath>

#include "MemoryRecords.h"

namespace {

std::array<tpowalarm, 16> settingsUpTo(int last) {
  std::array<tpowalarm, 16> a{};
  for (int i = 0; i <= last; ++i) a[static_cast<size_t>(i)] = {10.5 + i, 5, 7, 100.0 + i, 48, 2.25};
  return a;
}

void expectSame(const tpowalarm& x, const tpowalarm& y, size_t i) {
  EXPECT_EQ(x.alarm_power_Current, y.alarm_power_Current) << "index " << i;
  EXPECT_EQ(x.alarm_power_Voltage, y.alarm_power_Voltage) << "index " << i;
  EXPECT_EQ(x.alarm_power_Power, y.alarm_power_Power) << "index " << i;
  EXPECT_EQ(x.alarm_power_Current_v, y.alarm_power_Current_v) << "index " << i;
  EXPECT_EQ(x.alarm_power_Voltage_v, y.alarm_power_Voltage_v) << "index " << i;
  EXPECT_EQ(x.alarm_power_Power_v, y.alarm_power_Power_v) << "index " << i;
}

TEST(PortTable, HoldsUpToTheLastPortSetAndReadsEveryPortBack) {
  // Last port set: none, 1, 4 (four-port types), 8, 10 (ten-port type), 16.
  for (int last : {-1, 0, 3, 7, 9, 15}) {
    const std::array<tpowalarm, 16> given = settingsUpTo(last);
    tpowalarms t;
    t = given;
    EXPECT_EQ(t.stored(), static_cast<size_t>(last + 1)) << "last index " << last;
    const tpowalarms& ct = t;
    for (size_t i = 0; i < 16; ++i) expectSame(ct[i], given[i], i);
    const std::array<tpowalarm, 16> back = t;
    for (size_t i = 0; i < 16; ++i) expectSame(back[i], given[i], i);
    size_t walked = 0;
    for (const tpowalarm& a : ct) {
      expectSame(a, given[walked], walked);
      ++walked;
    }
    EXPECT_EQ(walked, 16u);
  }
}

TEST(PortTable, AGapBeforeTheLastPortIsKept) {
  std::array<tpowalarm, 16> given{};
  given[9].alarm_power_Power = 20;  // only port 10 has a check
  tpowalarms t(given);
  EXPECT_EQ(t.stored(), 10u);
  EXPECT_EQ(std::as_const(t)[9].alarm_power_Power, 20);
  EXPECT_EQ(std::as_const(t)[8].alarm_power_Power, 0);
}

TEST(PortTable, NegativeZeroIsNotLeftOut) {
  std::array<tpowalarmx, 16> given{};
  given[11].alarm_power_Power_vx = -0.0;  // (1 - 150 / 100) * 0
  tpowalarmsx t(given);
  EXPECT_EQ(t.stored(), 12u);
  EXPECT_TRUE(std::signbit(std::as_const(t)[11].alarm_power_Power_vx));
}

TEST(PortTable, WritingStoresEveryPortAndKeepsEarlierReferences) {
  tpowalarms t(settingsUpTo(1));
  tpowalarm& first = t[0];
  t[15].alarm_power_Current = 30;  // past the two stored
  first.alarm_power_Voltage = 9;   // still the table's own record
  EXPECT_EQ(t.stored(), 16u);
  EXPECT_EQ(std::as_const(t)[0].alarm_power_Voltage, 9);
  EXPECT_EQ(std::as_const(t)[15].alarm_power_Current, 30);
  EXPECT_EQ(std::as_const(t)[1].alarm_power_Current_v, 101);
  t[15] = {};
  t.shrink();
  EXPECT_EQ(t.stored(), 2u);
  EXPECT_EQ(std::as_const(t)[0].alarm_power_Voltage, 9);
}

TEST(PortTable, CopiesAreIndependent) {
  tboxpowalarm a;
  a.fpowalarms = settingsUpTo(3);
  tboxpowalarm b = a;
  b.fpowalarms[2].alarm_power_Current = 99;
  EXPECT_EQ(std::as_const(a.fpowalarms)[2].alarm_power_Current, 12.5);
  a = b;
  EXPECT_EQ(std::as_const(a.fpowalarms)[2].alarm_power_Current, 99);
  tboxpowalarm moved = std::move(b);
  EXPECT_EQ(std::as_const(moved.fpowalarms)[2].alarm_power_Current, 99);
  EXPECT_EQ(std::as_const(moved.fpowalarms)[3].alarm_power_Current_v, 103);
}

}  // namespace
