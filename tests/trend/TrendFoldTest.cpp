/*
 * Tests the trend recorder end to end: timestamped current and voltage blocks are folded into
 * per-minute buckets, flushed into the trend file, and read back through tTrendDb by minute or by
 * hour. Every recorder is built over a fresh temporary directory, so no file carries over between
 * cases. The fold tests check per-port counts, extremes and means, with power taken as current
 * times voltage. They also check that a device's port count may change and that the running minute
 * stays in memory until a flush passes it. The last two tests drive the bucket byte encoding and
 * the bucket merge directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TrendBucket.h"
#include "tCoreTestSupport.h"
#include "tTrendDb.h"
#include "tTrendRecorder.h"

namespace {

// Integer division drops the remainder, so kBase is a multiple of 3600. kBaseMinute is therefore
// exact and is the first minute of an hour, which keeps minute offsets 0 to 59 inside one hour.
constexpr int64_t kBase = (1800000000 / 3600) * 3600;  // seconds, on an hour
constexpr int64_t kBaseMinute = kBase / 60;

struct tReading {
  int64_t second;  // from kBase
  uint16_t c, v;
};
struct tExpect {
  int64_t minute;  // from kBaseMinute
  uint16_t n, cmin, cmax, vmin, vmax;
  uint32_t pmin, pmax;
  double cmean, vmean, pmean;
};
struct tCase {
  std::string name;
  std::vector<tReading> readings;
  std::vector<tExpect> rows;
};

// The block is zero-initialised, so only port 1 carries the reading and every other port folds as
// current 0, voltage 0.
MSG_EOC_CURRENT_VOLTAGE_t port1(uint16_t c, uint16_t v) {
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  r.Port_Current[0] = c;
  r.Port_Voltage[0] = v;
  return r;
}

// Expected powers are current times voltage: 800 * 9000 = 7,200,000 and 820 * 9100 = 7,462,000,
// whose mean is 7,331,000. The extremes case gives 65535 * 65535 = 4,294,836,225, which still fits
// the uint32_t pmax.
TEST(TrendFold, BucketTable) {
  const std::vector<tCase> cases = {
      {"one minute, both edges",
       {{0, 800, 9000}, {59, 820, 9100}},
       {{0, 2, 800, 820, 9000, 9100, 7200000, 7462000, 810, 9050, 7331000}}},
      {"a reading on the next minute's first second starts a new bucket",
       {{59, 800, 9000}, {60, 900, 9000}},
       {{0, 1, 800, 800, 9000, 9000, 7200000, 7200000, 800, 9000, 7200000},
        {1, 1, 900, 900, 9000, 9000, 8100000, 8100000, 900, 9000, 8100000}}},
      {"minutes without readings leave no row (a gap)",
       {{10, 800, 9000}, {200, 810, 9000}},
       {{0, 1, 800, 800, 9000, 9000, 7200000, 7200000, 800, 9000, 7200000},
        {3, 1, 810, 810, 9000, 9000, 7290000, 7290000, 810, 9000, 7290000}}},
      {"zero voltage folds as a reading with power 0",
       {{0, 800, 0}, {30, 800, 9000}},
       {{0, 2, 800, 800, 0, 9000, 0, 7200000, 800, 4500, 3600000}}},
      {"all zero (port off)", {{0, 0, 0}, {1, 0, 0}}, {{0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
      {"extremes of the counts",
       {{0, 65535, 65535}, {1, 0, 65535}},
       {{0, 2, 0, 65535, 65535, 65535, 0, 4294836225u, 32767.5, 65535, 2147418112.5}}},
  };
  for (const tCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    tTempDir dir;
    tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
    // Device 7 has 16 ports. The stamp is in seconds, so seconds 59 and 60 from kBase fall into
    // different minutes.
    for (const tReading& r : tc.readings) rec.fold(7, 16, port1(r.c, r.v), kBase + r.second);
    // Flushing at ten minutes past the base closes every minute the cases use (0 to 3), so all of
    // them are written before the file is opened.
    ASSERT_TRUE(rec.flush(kBaseMinute + 10));
    tTrendDb db((dir / "Trend.dat").string());
    const auto rows = db.readMinutes(7, kBaseMinute - 10, kBaseMinute + 10);
    ASSERT_EQ(rows.size(), tc.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const tExpect& e = tc.rows[i];
      EXPECT_EQ(rows[i].t, kBaseMinute + e.minute);
      // Every port of the block is folded; port 1 carries the case, the others read 0.
      ASSERT_EQ(rows[i].ports.size(), 16u);
      const tTrendBucket& b = rows[i].ports[0];
      EXPECT_EQ(b.port, 1);
      EXPECT_EQ(b.n, e.n);
      EXPECT_EQ(b.cmin, e.cmin);
      EXPECT_EQ(b.cmax, e.cmax);
      EXPECT_EQ(b.vmin, e.vmin);
      EXPECT_EQ(b.vmax, e.vmax);
      EXPECT_EQ(b.pmin, e.pmin);
      EXPECT_EQ(b.pmax, e.pmax);
      EXPECT_FALSE(std::isnan(b.cmean) || std::isnan(b.vmean) || std::isnan(b.pmean));
      EXPECT_NEAR(b.cmean, e.cmean, 1e-3);
      EXPECT_NEAR(b.vmean, e.vmean, 1e-3);
      // Power means reach about 2.1e9, where a float's step is far above 1e-3, so the tolerance
      // grows with the expected value.
      EXPECT_NEAR(b.pmean, e.pmean, e.pmean * 1e-6 + 1e-3);
    }
  }
}

TEST(TrendFold, OnlyThePortsOfThePortType) {
  tTempDir dir;
  tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  r.Port_Current.fill(500);
  r.Port_Voltage.fill(9000);
  // The block fills all 16 ports, but the port count 4 limits the held buckets to ports 1 to 4.
  rec.fold(3, 4, r, kBase);
  ASSERT_TRUE(rec.flush(kBaseMinute + 1));
  tTrendDb db((dir / "Trend.dat").string());
  const auto rows = db.readMinutes(3, kBaseMinute, kBaseMinute + 1);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].ports.size(), 4u);
  EXPECT_EQ(rows[0].ports.back().port, 4);
}

// A device's accumulators are held up to its highest port folded; a port type that changes (a chassis
// replaced under the same id) must widen them without losing what the lower ports hold, in the
// minute and in the hour (the ten-port and sixteen-port types' last ports included).
TEST(TrendFold, MorePortsLaterKeepEveryPortInTheMinuteAndTheHour) {
  tTempDir dir;
  tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  for (size_t i = 0; i < 16; ++i)
    r.Port_Current[i] = static_cast<uint16_t>(100 + i), r.Port_Voltage[i] = 9000;
  // Device 5 folds 4, then 10, then 16 ports in minute 0. Ports 1 to 4 thus see three readings,
  // ports 5 to 10 two, and ports 11 to 16 one; port k reads current 99 + k.
  rec.fold(5, 4, r, kBase + 1);
  rec.fold(5, 10, r, kBase + 2);
  rec.fold(5, 16, r, kBase + 3);
  rec.fold(5, 4, r, kBase + 61);  // the next minute: four ports again
  rec.fold(6, 4, r, kBase + 1);   // another device: four ports, then ten in the next minute
  rec.fold(6, 10, r, kBase + 61);
  // kBaseMinute + 61 is the second minute of the next hour, so minutes 0 and 1 and their hour are
  // all closed by this flush.
  ASSERT_TRUE(rec.flush(kBaseMinute + 61));  // both minutes and their hour are over
  tTrendDb db((dir / "Trend.dat").string());
  const auto rows = db.readMinutes(5, kBaseMinute, kBaseMinute + 2);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].ports.size(), 16u);
  for (const tTrendBucket& b : rows[0].ports) {
    EXPECT_EQ(b.n, b.port <= 4 ? 3 : b.port <= 10 ? 2 : 1) << "port " << int(b.port);
    EXPECT_EQ(b.cmax, 99 + b.port) << "port " << int(b.port);
  }
  EXPECT_EQ(rows[1].ports.size(), 4u);
  const auto hours = db.readHours(5, 0, kBaseMinute + 1000);
  ASSERT_EQ(hours.size(), 1u);
  ASSERT_EQ(hours[0].ports.size(), 16u);
  for (const tTrendBucket& b : hours[0].ports)
    EXPECT_EQ(b.n, b.port <= 4 ? 4 : b.port <= 10 ? 2 : 1) << "port " << int(b.port);
  EXPECT_EQ(hours[0].ports[15].cmin, 115);
  const auto widened = db.readHours(6, 0, kBaseMinute + 1000);
  ASSERT_EQ(widened.size(), 1u);
  ASSERT_EQ(widened[0].ports.size(), 10u);
  for (const tTrendBucket& b : widened[0].ports)
    EXPECT_EQ(b.n, b.port <= 4 ? 2 : 1) << "port " << int(b.port);
  EXPECT_EQ(widened[0].ports[9].cmax, 109);
}

TEST(TrendFold, TheLiveMinuteStaysInMemoryUntilItIsOver) {
  tTempDir dir;
  tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
  rec.fold(1, 16, port1(800, 9000), kBase + 61);
  // Minute kBaseMinute + 1 is not over until a flush passes it, so the file stays empty and held()
  // still reports the bucket from memory.
  ASSERT_TRUE(rec.flush(kBaseMinute + 1));  // minute 1 is still running
  EXPECT_EQ(tTrendDb((dir / "Trend.dat").string()).rowCount(false), 0);
  const auto held = rec.held(1, 1);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].first, kBaseMinute + 1);
  EXPECT_EQ(held[0].second.cmax, 800);
  // Flushing one minute later writes the row and drops it from what held() returns.
  ASSERT_TRUE(rec.flush(kBaseMinute + 2));
  EXPECT_EQ(tTrendDb((dir / "Trend.dat").string()).rowCount(false), 1);
  EXPECT_TRUE(rec.held(1, 1).empty());
}

TEST(TrendBuckets, StoredFormRoundTripsAndDropsJunk) {
  tTrendBucket a{3, 20, 1, 65535, 2, 60000, 7, 4294967295u, 12.5f, 3000.25f, 1e9f};
  tTrendBucket b{16, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> bytes = encodeBuckets(std::vector{a, b});
  ASSERT_EQ(bytes.size(), 2 * kTrendBucketBytes);
  // Port takes one byte and n follows as two little-endian bytes. That puts cmin at bytes 3 to 4
  // and cmax's low byte at byte 5.
  EXPECT_EQ(bytes[0], 3);     // port
  EXPECT_EQ(bytes[1], 20);    // n, little-endian
  EXPECT_EQ(bytes[5], 0xFF);  // cmax low byte
  auto back = decodeBuckets(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].pmax, 4294967295u);
  EXPECT_EQ(back[0].vmean, 3000.25f);
  EXPECT_EQ(back[1].port, 16);
  // Port 17 makes the second bucket invalid, and the single extra byte is shorter than a bucket,
  // so only the first bucket decodes.
  bytes[kTrendBucketBytes] = 17;  // a port that cannot exist
  bytes.push_back(1);             // and a cut-off tail
  EXPECT_EQ(decodeBuckets(bytes).size(), 1u);
}

TEST(TrendBuckets, MergeWeighsMeansByCount) {
  const tTrendBucket a{1, 3, 10, 20, 100, 110, 1000, 2200, 15, 105, 1500};
  const tTrendBucket b{1, 1, 5, 12, 90, 95, 450, 1140, 7, 92, 700};
  // The counts add (3 + 1 = 4), each extreme takes the wider of the pair, and the means are
  // weighted by count.
  const tTrendBucket m = mergeBuckets(a, b);
  EXPECT_EQ(m.n, 4);
  EXPECT_EQ(m.cmin, 5);
  EXPECT_EQ(m.cmax, 20);
  EXPECT_EQ(m.vmin, 90);
  EXPECT_EQ(m.pmax, 2200u);
  EXPECT_FLOAT_EQ(m.cmean, 13.0f);    // (15*3 + 7) / 4
  EXPECT_FLOAT_EQ(m.pmean, 1300.0f);  // (1500*3 + 700) / 4
  std::vector<tTrendBucket> row{a};
  // The input's port-1 bucket merges into the row's port-1 bucket (n 3 + 1 = 4). Port 4, absent
  // from the row, is added and ends up after port 1.
  mergeRow(row, std::vector{tTrendBucket{4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, b});
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].n, 4);
  EXPECT_EQ(row[1].port, 4);
}

}  // namespace
