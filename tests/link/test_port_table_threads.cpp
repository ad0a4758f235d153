#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "MemoryRecords.h"

namespace {

// Settings that differ by k only in port 1's nominal current; k in 0..3, so the two threads keep
// building, copying and dropping tables of the same few bytes at once.
std::array<tpowalarm, 16> settingsOf(int k) {
  std::array<tpowalarm, 16> a{};
  for (size_t i = 0; i < 4; ++i) a[i] = {60, 10, 60, 350, 51, 18};
  a[0].alarm_power_Current_v = 350 + k;
  return a;
}

// Two threads (the net worker loading rules and the editor saving one) assign, copy, write and
// release tables of the same bytes; every table must read back what it was given, and the pool
// must be empty again once they are all gone.
TEST(PortTableThreads, TablesOfTheSameBytesOnTwoThreads) {
  const size_t before = tpowalarms::pooled();
  const tpowalarms held(settingsOf(0));  // one block stays listed through the run
  std::atomic<int> wrong{0};
  auto work = [&](int seed) {
    std::vector<tpowalarms> tables(32);
    for (int round = 0; round < 4000; ++round) {
      const int k = (round + seed) % 4;
      tpowalarms& t = tables[static_cast<size_t>(round % 32)];
      switch (round % 5) {
        case 0:
        case 1:
          t = settingsOf(k);
          break;
        case 2:
          t = tables[static_cast<size_t>((round + 7) % 32)];  // a copy of another of this thread's tables
          break;
        case 3:
          t = held;  // a copy of the table both threads see
          break;
        case 4:
          t = settingsOf(k);
          t[0].alarm_power_Voltage = 11;  // its own records now
          t.shrink();                     // and listed again
          if (std::as_const(t)[0].alarm_power_Voltage != 11) ++wrong;
          break;
      }
      const double c = std::as_const(t)[0].alarm_power_Current_v;
      if (t.stored() != 0 && (c < 350 || c > 353)) ++wrong;
      if (std::as_const(t)[3].alarm_power_Voltage_v != (t.stored() ? 51 : 0)) ++wrong;
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(std::as_const(held)[0].alarm_power_Current_v, 350);
  EXPECT_EQ(tpowalarms::pooled(), before + 1);  // only the held table's block
}

}  // namespace
