#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tTrendAccumulator.h"
#include "tTrendMinutes.h"

namespace {

MSG_EOC_CURRENT_VOLTAGE_t block(uint16_t c, uint16_t v = 9000) {
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  r.Port_Current.fill(c);
  r.Port_Voltage.fill(v);
  return r;
}

std::vector<tTrendRow> rowsOf(const tTrendMinutes& m) {
  std::vector<tTrendRow> rows;
  tTrendRow row;
  for (size_t i = 0; i < m.records(); ++i)
    if (m.rowOf(i, row)) rows.push_back(row);
  return rows;
}

// The integer sums give the means that summing the readings as doubles gives, for any mix of counts.
TEST(TrendAccumulator, MeansFromIntegerSumsAreTheRealSums) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    tTrendAccumulator acc;
    double c = 0, v = 0, p = 0;
    const int n = 1 + static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      const auto ci = static_cast<uint16_t>(round % 2 ? rng() : rng() % 3000);
      const auto vi = static_cast<uint16_t>(rng());
      acc.add(ci, vi);
      c += ci, v += vi, p += double(ci) * vi;
    }
    const tTrendBucket b = acc.bucket(2);
    EXPECT_EQ(b.n, n);
    EXPECT_EQ(b.cmean, static_cast<float>(c / n));
    EXPECT_EQ(b.vmean, static_cast<float>(v / n));
    EXPECT_EQ(b.pmean, static_cast<float>(p / n));
  }
}

// 65,535 readings of the largest counts: the power sum needs all 48 bits and the mean is exact.
TEST(TrendAccumulator, TheFullestMinuteKeepsExactSumsAndStopsCountingThere) {
  tTrendAccumulator acc;
  for (uint32_t i = 0; i < tTrendAccumulator::kMaxReadings; ++i) acc.add(65535, 65535);
  tTrendBucket b = acc.bucket(1);
  EXPECT_EQ(b.n, 65535);
  EXPECT_EQ(b.cmean, 65535.0f);
  EXPECT_EQ(b.pmean, 4294836225.0f);
  EXPECT_EQ(b.pmax, 4294836225u);
  acc.add(0, 0);  // past the count: widens the extremes, leaves the mean
  b = acc.bucket(1);
  EXPECT_EQ(b.n, 65535);
  EXPECT_EQ(b.cmin, 0);
  EXPECT_EQ(b.pmin, 0u);
  EXPECT_EQ(b.cmean, 65535.0f);
  EXPECT_EQ(b.pmean, 4294836225.0f);
}

struct tFold {
  int32_t devid;
  int ports;
  uint16_t c;
  int64_t minute;
};
struct tRowExpect {
  int32_t devid;
  int64_t minute;
  size_t ports;
  uint16_t n, cmin, cmax;  // of port 1
};

// Records: a device's next minute closes its previous one; an earlier stamp counts in the running
// bucket; ids outside the slot table; a port type that grows keeps what the low ports hold.
TEST(TrendMinutes, FoldTable) {
  struct tCase {
    std::string name;
    std::vector<tFold> folds;
    std::vector<tRowExpect> rows;  // in record order
  };
  const std::vector<tCase> cases = {
      {"one device, one minute", {{7, 4, 100, 10}, {7, 4, 300, 10}}, {{7, 10, 4, 2, 100, 300}}},
      {"the next minute closes the previous one",
       {{7, 4, 100, 10}, {7, 4, 300, 11}},
       {{7, 10, 4, 1, 100, 100}, {7, 11, 4, 1, 300, 300}}},
      {"an earlier stamp counts in the running bucket",
       {{7, 4, 100, 11}, {7, 4, 300, 10}},
       {{7, 11, 4, 2, 100, 300}}},
      {"ids at and beyond the slot table's ends",
       {{0, 1, 1, 10},
        {65535, 1, 2, 10},
        {65536, 1, 3, 10},
        {-4, 1, 4, 10},
        {std::numeric_limits<int32_t>::max(), 1, 5, 10}},
       {{0, 10, 1, 1, 1, 1},
        {65535, 10, 1, 1, 2, 2},
        {65536, 10, 1, 1, 3, 3},
        {-4, 10, 1, 1, 4, 4},
        {std::numeric_limits<int32_t>::max(), 10, 1, 1, 5, 5}}},
      {"a port type that grows keeps the low ports",
       {{7, 4, 100, 10}, {8, 2, 50, 10}, {7, 16, 300, 10}, {7, 2, 200, 10}},
       {{7, 10, 16, 3, 100, 300}, {8, 10, 2, 1, 50, 50}}},
      {"no ports, no buckets", {{7, 0, 100, 10}}, {{7, 10, 0, 0, 0, 0}}},
      {"ports past 16 are not held", {{7, 40, 100, 10}}, {{7, 10, 16, 1, 100, 100}}},
  };
  for (const tCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    tTrendMinutes m;
    for (const tFold& f : tc.folds) m.fold(f.devid, f.ports, block(f.c), f.minute);
    const auto rows = rowsOf(m);
    ASSERT_EQ(rows.size(), tc.rows.size());
    EXPECT_EQ(m.size(), tc.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const tRowExpect& e = tc.rows[i];
      EXPECT_EQ(rows[i].devid, e.devid);
      EXPECT_EQ(rows[i].t, e.minute);
      ASSERT_EQ(rows[i].ports.size(), e.ports);
      for (size_t k = 0; k < e.ports; ++k) EXPECT_EQ(rows[i].ports[k].port, k + 1);
      if (e.ports == 0) continue;
      EXPECT_EQ(rows[i].ports[0].n, e.n);
      EXPECT_EQ(rows[i].ports[0].cmin, e.cmin);
      EXPECT_EQ(rows[i].ports[0].cmax, e.cmax);
    }
  }
}

// The grown device's upper ports only count the readings that had them.
TEST(TrendMinutes, GrownPortsCountOnlyTheirReadings) {
  tTrendMinutes m;
  m.fold(3, 4, block(100), 5);
  m.fold(3, 10, block(200), 5);
  const auto rows = rowsOf(m);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].ports.size(), 10u);
  EXPECT_EQ(rows[0].ports[3].n, 2);
  EXPECT_EQ(rows[0].ports[4].n, 1);
  EXPECT_EQ(rows[0].ports[4].cmin, 200);
}

// take() hands over closed minutes and running minutes before the cut, keeps the rest running, and
// a later fold of a kept device goes on in its kept bucket.
TEST(TrendMinutes, TakeKeepsTheRunningMinutesFromTheCut) {
  tTrendMinutes live;
  live.fold(1, 2, block(100), 10);
  live.fold(1, 2, block(110), 11);  // closes 10; 11 runs
  live.fold(2, 2, block(200), 10);  // runs, before the cut
  live.fold(70000, 2, block(300), 11);
  tTrendMinutes out;
  live.take(11, false, out);
  const auto taken = rowsOf(out);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(taken[0].devid, 1);
  EXPECT_EQ(taken[0].t, 10);
  EXPECT_EQ(taken[1].devid, 2);
  EXPECT_EQ(live.size(), 2u);
  live.fold(1, 2, block(120), 11);
  live.fold(70000, 2, block(310), 11);
  live.fold(2, 2, block(210), 11);  // device 2 starts anew
  auto kept = rowsOf(live);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].devid, 1);
  EXPECT_EQ(kept[0].ports[0].n, 2);
  EXPECT_EQ(kept[0].ports[0].cmax, 120);
  EXPECT_EQ(kept[1].devid, 70000);
  EXPECT_EQ(kept[1].ports[0].n, 2);
  EXPECT_EQ(kept[2].devid, 2);
  EXPECT_EQ(kept[2].ports[0].n, 1);

  tTrendMinutes all;
  live.take(11, true, all);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(live.empty());
  EXPECT_TRUE(rowsOf(live).empty());
  live.fold(1, 2, block(130), 12);
  EXPECT_EQ(rowsOf(live).size(), 1u);
}

TEST(TrendMinutes, HeldOfFindsEveryMinuteOfAPortRunningClosedAndTaken) {
  tTrendMinutes live;
  live.fold(5, 3, block(100), 10);
  live.fold(6, 3, block(999), 10);
  live.fold(5, 3, block(110), 11);
  live.fold(5, 3, block(120), 12);
  std::vector<std::pair<int64_t, tTrendBucket>> held;
  live.heldOf(5, 3, held);
  ASSERT_EQ(held.size(), 3u);  // newest first, through the closed chain
  EXPECT_EQ(held[0].first, 12);
  EXPECT_EQ(held[2].first, 10);
  EXPECT_EQ(held[2].second.cmax, 100);
  EXPECT_EQ(held[2].second.port, 3);
  held.clear();
  live.heldOf(5, 4, held);  // a port the device does not have
  live.heldOf(5, 0, held);
  live.heldOf(5, 17, held);
  live.heldOf(7, 1, held);  // a device never folded
  EXPECT_TRUE(held.empty());

  tTrendMinutes out;
  live.take(12, false, out);
  out.heldOf(5, 3, held);
  EXPECT_EQ(held.size(), 2u);
  held.clear();
  live.heldOf(5, 3, held);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].first, 12);
}

TEST(TrendMinutes, KeepNewestDropsTheOldestAndAppendCopies) {
  tTrendMinutes live, out, pending;
  for (int32_t d = 1; d <= 5; ++d) live.fold(d, 2, block(static_cast<uint16_t>(d)), 10);
  live.take(11, false, out);
  pending.append(out);
  for (int32_t d = 1; d <= 3; ++d) live.fold(d, 2, block(static_cast<uint16_t>(10 + d)), 11);
  tTrendMinutes out2;
  live.take(12, false, out2);
  pending.append(out2);
  EXPECT_EQ(pending.size(), 8u);
  pending.keepNewest(4);
  const auto rows = rowsOf(pending);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(pending.size(), 4u);
  EXPECT_EQ(rows[0].devid, 5);
  EXPECT_EQ(rows[0].t, 10);
  EXPECT_EQ(rows[1].devid, 1);
  EXPECT_EQ(rows[1].t, 11);
  EXPECT_EQ(rows[3].ports[1].cmax, 13);
  pending.clear();
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(pending.records(), 0u);
}

}  // namespace
