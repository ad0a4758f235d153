/*
 * Tests the sixteen-port alarm table tpowalarms (and tpowalarmsx). It stores records only up to
 * the last port whose bytes are not all zero, but reads back all sixteen. Tables with equal stored
 * bytes share one block, and the pool counts it. Writing through the non-const index gives a table
 * its own records and stores every port, and shrink() trims it and lists it again. The tests cover
 * round trips, copy and move, byte-wise sharing, and pooled() returning to its starting count once
 * tables are gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MemoryRecords.h"

namespace {

// Fills ports 0..last with nonzero records whose first and fourth fields grow with the index, and
// leaves the rest zeroed. For example, last 3 gives port 2 a current of 12.5 and a current_v of
// 102, while last -1 gives an all-zero array.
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
    // Every record up to last is nonzero, so stored() is last+1. With -1 nothing is stored.
    EXPECT_EQ(t.stored(), static_cast<size_t>(last + 1)) << "last index " << last;
    // Reads go through a const reference so that the non-const operator[] is not used, since that
    // one stores all sixteen ports.
    const tpowalarms& ct = t;
    for (size_t i = 0; i < 16; ++i) expectSame(ct[i], given[i], i);
    const std::array<tpowalarm, 16> back = t;
    for (size_t i = 0; i < 16; ++i) expectSame(back[i], given[i], i);
    size_t walked = 0;
    for (const tpowalarm& a : ct) {
      expectSame(a, given[walked], walked);
      ++walked;
    }
    // Iteration covers all sixteen ports, not just the stored ones.
    EXPECT_EQ(walked, 16u);
  }
}

TEST(PortTable, AGapBeforeTheLastPortIsKept) {
  std::array<tpowalarm, 16> given{};
  given[9].alarm_power_Power = 20;  // only port 10 has a check
  tpowalarms t(given);
  // Port 10 is index 9, so ten records are stored even though ports 0 to 8 are zero.
  EXPECT_EQ(t.stored(), 10u);
  EXPECT_EQ(std::as_const(t)[9].alarm_power_Power, 20);
  EXPECT_EQ(std::as_const(t)[8].alarm_power_Power, 0);
}

TEST(PortTable, NegativeZeroIsNotLeftOut) {
  std::array<tpowalarmx, 16> given{};
  // -0.0 equals 0.0 by value but not by bytes, so twelve stored records show that trimming
  // compares bytes.
  given[11].alarm_power_Power_vx = -0.0;  // (1 - 150 / 100) * 0
  tpowalarmsx t(given);
  EXPECT_EQ(t.stored(), 12u);
  EXPECT_TRUE(std::signbit(std::as_const(t)[11].alarm_power_Power_vx));
}

TEST(PortTable, WritingStoresEveryPortAndKeepsEarlierReferences) {
  tpowalarms t(settingsUpTo(1));
  // The reference is taken before the write to port 15, which checks that it still points into the
  // table once all sixteen are stored.
  tpowalarm& first = t[0];
  t[15].alarm_power_Current = 30;  // past the two stored
  first.alarm_power_Voltage = 9;   // still the table's own record
  EXPECT_EQ(t.stored(), 16u);
  EXPECT_EQ(std::as_const(t)[0].alarm_power_Voltage, 9);
  EXPECT_EQ(std::as_const(t)[15].alarm_power_Current, 30);
  // Port 1 from settingsUpTo(1) has current_v 100 + 1.
  EXPECT_EQ(std::as_const(t)[1].alarm_power_Current_v, 101);
  t[15] = {};
  // With port 15 zeroed again, shrink() trims back to port 1, the last nonzero port, and keeps the
  // voltage written to port 0.
  t.shrink();
  EXPECT_EQ(t.stored(), 2u);
  EXPECT_EQ(std::as_const(t)[0].alarm_power_Voltage, 9);
}

TEST(PortTable, CopiesAreIndependent) {
  tboxpowalarm a;
  a.fpowalarms = settingsUpTo(3);
  tboxpowalarm b = a;
  b.fpowalarms[2].alarm_power_Current = 99;
  // 10.5 + 2 from settingsUpTo, so the write to b did not reach a.
  EXPECT_EQ(std::as_const(a.fpowalarms)[2].alarm_power_Current, 12.5);
  a = b;
  EXPECT_EQ(std::as_const(a.fpowalarms)[2].alarm_power_Current, 99);
  tboxpowalarm moved = std::move(b);
  EXPECT_EQ(std::as_const(moved.fpowalarms)[2].alarm_power_Current, 99);
  EXPECT_EQ(std::as_const(moved.fpowalarms)[3].alarm_power_Current_v, 103);
}

// Ways a second table comes to hold what the first holds.
struct tSecondTable {
  const char* how;
  // Fills second so that it holds the same bytes as first.
  std::function<void(tpowalarms& second, const tpowalarms& first)> make;
};
const tSecondTable kSecondTables[] = {
    {"copy assignment", [](tpowalarms& s, const tpowalarms& f) { s = f; }},
    {"copy construction then move", [](tpowalarms& s, const tpowalarms& f) { s = tpowalarms(f); }},
    {"assignment of the same array",
     [](tpowalarms& s, const tpowalarms& f) { s = std::array<tpowalarm, 16>(f); }},
    {"written port by port, then shrunk",
     [](tpowalarms& s, const tpowalarms& f) {
       // Each non-const index gives s its own records, and only shrink() lets it find and share
       // first's block.
       for (size_t i = 0; i < 16; ++i) s[i] = f[i];
       s.shrink();
     }},
};

TEST(PortTable, TablesOfTheSameBytesShareOneBlock) {
  const tpowalarms first(settingsUpTo(5));
  for (const tSecondTable& c : kSecondTables) {
    tpowalarms second;
    c.make(second, first);
    EXPECT_TRUE(second.sharesWith(first)) << c.how;
    EXPECT_EQ(second.stored(), 6u) << c.how;
  }
  const tpowalarms other(settingsUpTo(4));
  // Five stored records against six means different bytes, so no block is shared.
  EXPECT_FALSE(other.sharesWith(first));
  EXPECT_FALSE(tpowalarms().sharesWith(tpowalarms()));  // empty tables hold no block at all
}

TEST(PortTable, AWriteThroughOneTableNeverShowsInAnother) {
  for (const tSecondTable& c : kSecondTables) {
    tboxpowalarm a, b, third;
    a.fpowalarms = settingsUpTo(3);
    third.fpowalarms = settingsUpTo(3);
    c.make(b.fpowalarms, a.fpowalarms);
    // Taking a non-const index on b ends its sharing before anything is written.
    tpowalarm& written = b.fpowalarms[1];  // b now holds its own records
    written.alarm_power_Current_v = 777;
    b.fpowalarms[15].alarm_power_Power = 5;
    EXPECT_EQ(written.alarm_power_Current_v, 777) << c.how;  // the reference is still b's record
    EXPECT_FALSE(b.fpowalarms.sharesWith(a.fpowalarms)) << c.how;
    // third was built on its own from equal bytes, so it finds a's block in the pool.
    EXPECT_TRUE(third.fpowalarms.sharesWith(a.fpowalarms)) << c.how;
    for (const tpowalarms* t : {&a.fpowalarms, &third.fpowalarms}) {
      EXPECT_EQ((*t).stored(), 4u) << c.how;
      for (size_t i = 0; i < 16; ++i) expectSame(std::as_const(*t)[i], settingsUpTo(3)[i], i);
    }
    EXPECT_EQ(std::as_const(b.fpowalarms)[1].alarm_power_Current_v, 777) << c.how;
    EXPECT_EQ(std::as_const(b.fpowalarms)[15].alarm_power_Power, 5) << c.how;
  }
}

TEST(PortTable, SharingComparesBytesSoSignedZeroAndNaNPayloadsStayApart) {
  const double quietNaN = std::numeric_limits<double>::quiet_NaN();
  double otherNaN = quietNaN;
  uint64_t bits;
  std::memcpy(&bits, &otherNaN, sizeof bits);
  // Flipping the lowest bit changes the payload, while the quiet bit stays set, so the value is
  // still a NaN.
  bits ^= 1;  // another payload
  std::memcpy(&otherNaN, &bits, sizeof bits);
  // Each pair differs only in its bytes: signed zero, NaN payload, or one double a few steps
  // apart.
  const std::pair<double, double> apart[] = {{0.0, -0.0}, {quietNaN, otherNaN}, {1.0, 1.0 + 1e-15}};
  for (const auto& [x, y] : apart) {
    std::array<tpowalarmx, 16> ax{}, ay{};
    ax[0].alarm_power_Power_vx = x;
    ay[0].alarm_power_Power_vx = y;
    ax[1].alarm_power_Current_v = ay[1].alarm_power_Current_v = 1;  // a record after, so port 1 is stored
    const tpowalarmsx tx(ax), ty(ay);
    EXPECT_FALSE(tx.sharesWith(ty)) << x << " / " << y;
    const double back = std::as_const(ty)[0].alarm_power_Power_vx;
    // Compares with memcmp, because EXPECT_EQ cannot tell -0.0 from 0.0 and never matches a NaN.
    EXPECT_EQ(std::memcmp(&back, &y, sizeof y), 0) << y;
  }
  // The same NaN bytes do share.
  std::array<tpowalarmx, 16> n{};
  n[0].alarm_power_Voltage_v = quietNaN;
  // NaN never equals itself by value, yet equal bytes still share.
  EXPECT_TRUE(tpowalarmsx(n).sharesWith(tpowalarmsx(n)));
}

TEST(PortTable, MovingHandsTheBlockOverAndLeavesAnEmptyTable) {
  tpowalarms a(settingsUpTo(2));
  const tpowalarms keep(a);
  tpowalarms b(std::move(a));
  EXPECT_TRUE(b.sharesWith(keep));
  EXPECT_EQ(a.stored(), 0u);  // NOLINT: a moved-from table is empty and usable
  expectSame(std::as_const(a)[0], tpowalarm{}, 0);
  tpowalarms c;
  c = std::move(b);
  EXPECT_TRUE(c.sharesWith(keep));
  EXPECT_EQ(b.stored(), 0u);  // NOLINT
}

TEST(PortTable, APoolForgetsEveryBlockWhenItsTablesGo) {
  // The pool is shared by every table, so counts are taken relative to this start.
  const size_t before = tpowalarms::pooled();
  {
    std::vector<tpowalarms> tables;
    for (int last : {0, 3, 3, 7, 9, 9, 9, 15, -1}) tables.emplace_back(settingsUpTo(last));
    EXPECT_EQ(tpowalarms::pooled(), before + 5);  // 0, 3, 7, 9, 15; none for the empty table
    // The copy shares tables[1]'s block and adds no entry.
    tables.push_back(tables[1]);
    tables[2][0].alarm_power_Voltage = 1;  // its own records: never listed
    EXPECT_EQ(tpowalarms::pooled(), before + 5);
    tables.resize(3);  // 7, 9 and 15 go
    EXPECT_EQ(tpowalarms::pooled(), before + 2);
    tables[2].shrink();  // its own records, written, now listed
    EXPECT_EQ(tpowalarms::pooled(), before + 3);
  }
  EXPECT_EQ(tpowalarms::pooled(), before);
}

// Many distinct tables released in a random order: every one left must still be found by its bytes.
TEST(PortTable, APoolStillFindsItsBlocksAfterOthersGo) {
  const size_t before = tpowalarms::pooled();
  auto distinct = [](int k) {
    std::array<tpowalarm, 16> a{};
    // Port k % 16 with value 300 + k makes all 2000 arrays distinct.
    a[static_cast<size_t>(k % 16)].alarm_power_Current_v = 300 + k;
    return a;
  };
  std::vector<tpowalarms> tables;
  for (int k = 0; k < 2000; ++k) tables.emplace_back(distinct(k));
  EXPECT_EQ(tpowalarms::pooled(), before + 2000);
  std::vector<int> order(2000);
  for (int k = 0; k < 2000; ++k) order[static_cast<size_t>(k)] = k;
  // A fixed seed keeps the release order the same on every run.
  std::shuffle(order.begin(), order.end(), std::mt19937(13));
  // Assigning an empty table releases the old block.
  for (size_t i = 0; i < 1900; ++i) tables[static_cast<size_t>(order[i])] = tpowalarms();
  EXPECT_EQ(tpowalarms::pooled(), before + 100);
  for (size_t i = 1900; i < 2000; ++i) {
    const int k = order[i];
    // A fresh table of the same bytes must find the block that is still pooled.
    EXPECT_TRUE(tpowalarms(distinct(k)).sharesWith(tables[static_cast<size_t>(k)])) << k;
    EXPECT_EQ(
        std::as_const(tables[static_cast<size_t>(k)])[static_cast<size_t>(k % 16)].alarm_power_Current_v,
        300 + k);
  }
  tables.clear();
  EXPECT_EQ(tpowalarms::pooled(), before);
}

}  // namespace
