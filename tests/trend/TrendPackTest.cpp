#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "TrendBucket.h"
#include "TrendBucketPack.h"
#include "tCoreTestSupport.h"
#include "tSqlite.h"
#include "tTrendAccumulator.h"
#include "tTrendDb.h"

namespace {

constexpr int64_t kHour = (1800000000 / 3600) * 60;  // first minute of an hour

struct tReading {
  uint16_t c, v;
};

tTrendBucket folded(uint8_t port, const std::vector<tReading>& readings) {
  tTrendAccumulator acc;
  for (const tReading& r : readings) acc.add(r.c, r.v);
  return acc.bucket(port);
}

void expectSame(const tTrendBucket& a, const tTrendBucket& b) {
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.cmin, b.cmin);
  EXPECT_EQ(a.cmax, b.cmax);
  EXPECT_EQ(a.vmin, b.vmin);
  EXPECT_EQ(a.vmax, b.vmax);
  EXPECT_EQ(a.pmin, b.pmin);
  EXPECT_EQ(a.pmax, b.pmax);
  // The means are the sums' quotients, as folded (a float's precision).
  EXPECT_FLOAT_EQ(a.cmean, b.cmean);
  EXPECT_FLOAT_EQ(a.vmean, b.vmean);
  EXPECT_FLOAT_EQ(a.pmean, b.pmean);
}

void expectSameRows(const std::vector<tTrendRow>& got, const std::vector<tTrendRow>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].t, want[i].t);
    EXPECT_EQ(got[i].devid, want[i].devid);
    ASSERT_EQ(got[i].ports.size(), want[i].ports.size());
    for (size_t k = 0; k < got[i].ports.size(); ++k) expectSame(got[i].ports[k], want[i].ports[k]);
  }
}

// An hour of one device: every kind of port a chassis shows.
std::vector<tTrendRow> hourOf(int32_t devid, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<tTrendRow> rows;
  for (int64_t m = 0; m < 60; ++m) {
    if (m % 17 == 5) continue;  // a minute without readings
    tTrendRow row{devid, kHour + m, {}};
    std::vector<tReading> steady, noisy, off, once, extreme;
    for (int i = 0; i < 20; ++i) {
      steady.push_back({static_cast<uint16_t>(2500 + rng() % 3), static_cast<uint16_t>(8620 + rng() % 2)});
      noisy.push_back({static_cast<uint16_t>(rng() % 4000), static_cast<uint16_t>(rng() % 9000)});
      off.push_back({0, 0});
      extreme.push_back({static_cast<uint16_t>(i % 2 ? 65535 : 0), static_cast<uint16_t>(i % 3 ? 65535 : 1)});
    }
    once.push_back({1234, 8600});
    row.ports.push_back(folded(1, steady));
    row.ports.push_back(folded(2, noisy));
    row.ports.push_back(folded(4, off));
    if (m % 2) row.ports.push_back(folded(7, once));  // a port that comes and goes
    row.ports.push_back(folded(16, extreme));
    rows.push_back(row);
  }
  return rows;
}

TEST(TrendPack, AnHourReadsBackAsFolded) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const auto rows = hourOf(77, seed);
    const auto bytes = packHour(rows);
    ASSERT_FALSE(bytes.empty());
    expectSameRows(unpackHour(bytes, 77, kHour), rows);
  }
}

TEST(TrendPack, BucketsThatNoReadingGivesStillReadBack) {
  // Made up rather than folded: power extremes that are no product of the extremes' range, a
  // saturated count, a mean outside the extremes.
  const std::vector<tTrendBucket> odd = {
      {1, 1, 100, 110, 9000, 9100, 100, 200, 105.0f, 9050.0f, 150.0f},
      {2, 65535, 0, 65535, 0, 65535, 0, 0xFFFFFFFFu, 32767.5f, 100.0f, 0.0f},
      {3, 20, 10, 5, 9, 3, 7, 1, 42.0f, 11.0f, 70.0f},
  };
  const std::vector<tTrendRow> rows{{5, kHour + 59, odd}};
  const auto back = unpackHour(packHour(rows), 5, kHour);
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].ports.size(), odd.size());
  for (size_t k = 0; k < odd.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(back[0].ports[k].pmin, odd[k].pmin);
    EXPECT_EQ(back[0].ports[k].pmax, odd[k].pmax);
    EXPECT_EQ(back[0].ports[k].n, odd[k].n);
    EXPECT_NEAR(back[0].ports[k].cmean, odd[k].cmean, 1e-3);
  }
}

// Means no reading can give (a damaged TrendMin row) are packed at the largest a reading allows;
// the hour stays readable and the other ports keep their values.
TEST(TrendPack, MeansBeyondAnyReadingAreClampedNotLost) {
  const std::vector<tTrendBucket> odd = {
      {1, 3, 10, 20, 100, 200, 1000, 4000, 1.5e25f, 1.5e25f, 1.5e25f},
      {2, 1, 0, 0, 0, 0, 0, 0, -7.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f},
      {3, 2, 5, 5, 9, 9, 45, 45, 5.0f, 9.0f, 45.0f},
  };
  const auto back = unpackHour(packHour(std::vector<tTrendRow>{{5, kHour + 3, odd}}), 5, kHour);
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].ports.size(), 3u);
  EXPECT_FLOAT_EQ(back[0].ports[0].cmean, 65535.0f);
  EXPECT_FLOAT_EQ(back[0].ports[0].vmean, 65535.0f);
  EXPECT_FLOAT_EQ(back[0].ports[0].pmean, 4294967295.0f);
  EXPECT_FLOAT_EQ(back[0].ports[1].cmean, 0.0f);
  EXPECT_FLOAT_EQ(back[0].ports[1].vmean, 0.0f);
  EXPECT_FLOAT_EQ(back[0].ports[1].pmean, 1e9f);
  EXPECT_FLOAT_EQ(back[0].ports[2].pmean, 45.0f);
}

// Damaged or foreign bytes read as no buckets: never a crash, never values out of range.
TEST(TrendPack, DamagedBytesReadAsNothingOrInRange) {
  const auto good = packHour(hourOf(1, 9));
  EXPECT_TRUE(unpackHour({}, 1, kHour).empty());
  EXPECT_TRUE(
      unpackHour(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), 1, kHour).empty());
  std::vector<uint8_t> foreign = good;
  foreign[0] = 7;
  EXPECT_TRUE(unpackHour(foreign, 1, kHour).empty());
  std::vector<uint8_t> huge = {1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  EXPECT_TRUE(unpackHour(huge, 1, kHour).empty());
  std::mt19937 rng(4);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> b = good;
    b[1 + rng() % (b.size() - 1)] ^= static_cast<uint8_t>(1 + rng() % 255);
    for (const tTrendRow& r : unpackHour(b, 1, kHour)) {
      EXPECT_GE(r.t, kHour);
      EXPECT_LT(r.t, kHour + 60);
      for (const tTrendBucket& k : r.ports) {
        EXPECT_GE(k.port, 1);
        EXPECT_LE(k.port, 16);
      }
    }
  }
}

// An hour packed by the first version of the packing (upper extremes stored as differences to the
// record before rather than as spreads), bytes as that version wrote them.
const std::vector<uint8_t> kFirstFormatHour = {
    0x01, 0x50, 0x78, 0x9c, 0x63, 0x65, 0x64, 0x64, 0x64, 0x66, 0x66, 0x60, 0xb4, 0x66,
    0xb0, 0xe6, 0x60, 0x60, 0x65, 0x62, 0xec, 0x50, 0x67, 0x96, 0x98, 0xad, 0xbe, 0x44,
    0x78, 0x82, 0x3a, 0x23, 0x1f, 0x88, 0xbe, 0xd1, 0xc6, 0xc8, 0xc4, 0x7c, 0xb5, 0x8d,
    0x71, 0x43, 0x1b, 0xe3, 0x9d, 0x36, 0xa0, 0x52, 0x08, 0x93, 0x01, 0x0e, 0xf6, 0xf3,
    0x30, 0x03, 0x49, 0x26, 0x46, 0x90, 0x31, 0x20, 0x02, 0x00, 0x62, 0xc6, 0x0d, 0xe4};

// The minutes kFirstFormatHour holds (device 9).
std::vector<tTrendRow> firstFormatMinutes() {
  return {
      {9,
       kHour + 0,
       {{1, 4, 2500, 2504, 8620, 8622, 2500u * 8621, 2504u * 8620, 2502.0f, 8621.0f, 21569542.0f},
        {3, 2, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f}}},
      {9,
       kHour + 1,
       {{1, 4, 2498, 2503, 8621, 8621, 2498u * 8621, 2503u * 8621, 2500.5f, 8621.0f, 21556810.5f}}},
      {9,
       kHour + 59,
       {{1, 1, 2510, 2510, 8619, 8619, 2510u * 8619, 2510u * 8619, 2510.0f, 8619.0f, 21633690.0f},
        {3, 1, 1234, 1234, 8600, 8600, 1234u * 8600, 1234u * 8600, 1234.0f, 8600.0f, 10612400.0f}}},
  };
}

TEST(TrendPack, HoursOfTheFirstFormatStillRead) {
  expectSameRows(unpackHour(kFirstFormatHour, 9, kHour), firstFormatMinutes());
  // Packed today, the same minutes read back the same, in fewer bytes than the first format took.
  const auto now = packHour(firstFormatMinutes());
  EXPECT_NE(now.at(0), kFirstFormatHour[0]);
  expectSameRows(unpackHour(now, 9, kHour), firstFormatMinutes());
}

// A steady port keeps its spread while its level drifts: the spreads are what is stored, and a
// spread that changes, shrinks to nothing or is negative (a made-up bucket) reads back as it was.
TEST(TrendPack, SpreadsThatChangeOrTurnNegativeReadBack) {
  std::vector<tTrendRow> rows;
  const std::vector<std::pair<uint16_t, uint16_t>> spreads = {{4, 2}, {4, 2}, {0, 0}, {65535, 65535}, {7, 1}};
  for (size_t m = 0; m < spreads.size(); ++m) {
    const auto [cs, vs] = spreads[m];
    const auto cmin = static_cast<uint16_t>(cs == 65535 ? 0 : 2000 + m);
    const auto vmin = static_cast<uint16_t>(vs == 65535 ? 0 : 8600 - m);
    rows.push_back(
        {2,
         kHour + static_cast<int64_t>(m),
         {{5, 3, cmin, static_cast<uint16_t>(cmin + cs), vmin, static_cast<uint16_t>(vmin + vs),
           uint32_t{cmin} * vmin, uint32_t{cmin} * vmin, float(cmin), float(vmin), float(cmin) * vmin}}});
  }
  // Upper extremes below the lower ones.
  rows.push_back({2, kHour + 30, {{5, 3, 900, 100, 8000, 7000, 0, 5, 500.0f, 7500.0f, 3.0f}}});
  const auto back = unpackHour(packHour(rows), 2, kHour);
  ASSERT_EQ(back.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const tTrendBucket &a = back[i].ports.at(0), &b = rows[i].ports.at(0);
    EXPECT_EQ(std::tie(a.cmin, a.cmax, a.vmin, a.vmax, a.pmin, a.pmax),
              std::tie(b.cmin, b.cmax, b.vmin, b.vmax, b.pmin, b.pmax));
  }
}

// Rolling an hour up moves its minutes into the packed form; they read as they were written, and a
// minute written after the roll-up (a late reading) adds to the packed one at the next roll-up.
TEST(TrendDbPack, RolledUpMinutesReadAsWrittenAndLateOnesAdd) {
  tTempDir dir;
  tTrendDb db((dir / "Trend.dat").string());
  const auto rows = hourOf(3, 5);
  db.write(rows, {}, 0, 0);
  EXPECT_EQ(db.rollUpHour(kHour), 1u);
  expectSameRows(db.readMinutes(3, kHour, kHour + 60), rows);
  // Minutes 10 and 11 are rows 9 and 10 (minute 5 has none).
  expectSameRows(db.readMinutes(3, kHour + 10, kHour + 12),
                 std::vector<tTrendRow>(rows.begin() + 9, rows.begin() + 11));
  EXPECT_EQ(db.rowCount(false), static_cast<int64_t>(rows.size()));

  const tTrendBucket late = folded(1, {{3000, 8000}});
  db.putMinute({3, kHour + 20, {late}}, true);
  auto want = rows;
  mergeRow(want[19].ports, std::span(&late, 1));  // minute 20 is the 20th row (minute 5 has none)
  ASSERT_EQ(want[19].t, kHour + 20);
  expectSameRows(db.readMinutes(3, kHour, kHour + 60), want);  // read together before the roll-up
  EXPECT_EQ(db.rollUpHour(kHour), 1u);
  expectSameRows(db.readMinutes(3, kHour, kHour + 60), want);
  const auto hour = db.readHours(3, kHour, kHour + 60);
  ASSERT_EQ(hour.size(), 1u);
  EXPECT_EQ(hour[0].ports.at(0).cmax, 3000);
}

// A file may hold device ids a chassis cannot have (damaged, or written by something else): the
// roll-up leaves them alone instead of failing on them.
TEST(TrendDbPack, DeviceIdsBeyond32BitsAreLeftAlone) {
  tTempDir dir;
  const auto file = (dir / "Trend.dat").string();
  tTrendDb db(file);
  db.write({{7, kHour + 3, {folded(1, {{100, 9000}})}}}, {}, 0, 0);
  {
    tSqliteDb raw(file);
    const std::vector<uint8_t> b = encodeBuckets(std::vector{folded(1, {{500, 9000}})});
    const std::string blob(b.begin(), b.end());
    for (int64_t id : {int64_t{1} << 31, (int64_t{1} << 40) + 1, -(int64_t{1} << 31) - 9})
      raw.exec("INSERT INTO TrendMin (t, devid, b) VALUES (?1, ?2, ?3)", {kHour + 4, id, blob});
  }
  size_t written = 0;
  EXPECT_NO_THROW(written = db.rollUpHour(kHour));
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(db.readHours(7, kHour, kHour + 60).at(0).ports.at(0).cmax, 100);
  EXPECT_NO_THROW(db.unrolledHours(kHour + 120));
}

// A history written before packing: TrendMin and TrendHour only, every minute in TrendMin.
class OlderFile : public ::testing::Test {
 protected:
  tTempDir dir;
  std::string file = (dir / "Trend.dat").string();
  std::vector<tTrendRow> first = hourOf(9, 11), second = hourOf(9, 12);

  void SetUp() override {
    tSqliteDb raw(file);
    raw.exec("PRAGMA journal_mode = WAL");
    raw.exec(
        "CREATE TABLE TrendMin (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
        "PRIMARY KEY (t, devid)) WITHOUT ROWID");
    raw.exec(
        "CREATE TABLE TrendHour (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
        "PRIMARY KEY (t, devid)) WITHOUT ROWID");
    for (tTrendRow& r : second) r.t += 60;
    const auto put = [&](const char* table, const tTrendRow& r) {
      const auto b = encodeBuckets(r.ports);
      raw.exec(std::string("INSERT INTO ") + table + " (t, devid, b) VALUES (?1, ?2, ?3)",
               {r.t, int64_t{r.devid}, std::string(b.begin(), b.end())});
    };
    for (const auto& r : first) put("TrendMin", r);
    for (const auto& r : second) put("TrendMin", r);
    // The first hour was rolled up; the second was not (the program ended before).
    std::vector<tTrendBucket> h;
    for (const auto& r : first) mergeRow(h, r.ports);
    put("TrendHour", {9, kHour, h});
  }
};

TEST_F(OlderFile, OpensAndReadsAsBefore) {
  tTrendDb db(file);
  auto all = first;
  all.insert(all.end(), second.begin(), second.end());
  expectSameRows(db.readMinutes(9, kHour, kHour + 120), all);
  ASSERT_EQ(db.readHours(9, kHour, kHour + 120).size(), 1u);
  EXPECT_EQ(db.newestMinute(), second.back().t);
}

TEST_F(OlderFile, AMinuteAtTheLargestTimeOpensWithoutOverflow) {
  {
    tSqliteDb raw(file);
    raw.exec("INSERT INTO TrendMin (t, devid, b) VALUES (9223372036854775807, 9, x'00')");
  }
  tTrendDb db(file);  // the sanitizers catch an overflow while the file is marked as older
  EXPECT_EQ(db.readMinutes(9, kHour, kHour + 120).size(), first.size() + second.size());
}

TEST_F(OlderFile, OnlyTheHourWithoutHourRowsIsStillToRollUp) {
  tTrendDb db(file);
  EXPECT_EQ(db.unrolledHours(kHour + 1000), std::vector<int64_t>{kHour + 60});
  EXPECT_EQ(db.rollUpHour(kHour + 60), 1u);
  EXPECT_TRUE(db.unrolledHours(kHour + 1000).empty());
  auto all = first;
  all.insert(all.end(), second.begin(), second.end());
  expectSameRows(db.readMinutes(9, kHour, kHour + 120), all);
  EXPECT_EQ(db.readHours(9, kHour, kHour + 120).size(), 2u);
  // A second connection (the chart's) sees the same.
  expectSameRows(tTrendDb(file).readMinutes(9, kHour, kHour + 120), all);
}

// A history written while packed hours were stored whole, one TrendPack row each.
TEST(TrendDbPack, HoursPackedWholeStillReadAndMoveToPartsWhenRolledUpAgain) {
  tTempDir dir;
  const auto file = (dir / "Trend.dat").string();
  {
    tSqliteDb raw(file);
    raw.exec("PRAGMA journal_mode = WAL");
    for (const char* table : {"TrendMin", "TrendHour", "TrendPack"})
      raw.exec(std::string("CREATE TABLE ") + table +
               " (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, PRIMARY KEY (t, devid)) "
               "WITHOUT ROWID");
    raw.exec("CREATE TABLE TrendMeta (k TEXT PRIMARY KEY, v INTEGER)");
    raw.exec("INSERT INTO TrendPack (t, devid, b) VALUES (?1, 9, ?2)",
             {kHour, std::string(kFirstFormatHour.begin(), kFirstFormatHour.end())});
  }
  tTrendDb db(file);
  expectSameRows(db.readMinutes(9, kHour, kHour + 60), firstFormatMinutes());
  EXPECT_EQ(db.newestMinute(), kHour + 59);
  EXPECT_EQ(db.rowCount(false), 3);

  // A late minute rolled up: the hour is packed again, in parts, and the whole row goes.
  const tTrendBucket late = {3, 1, 1000, 1000, 8000, 8000, 8000000, 8000000, 1000.0f, 8000.0f, 8000000.0f};
  db.putMinute({9, kHour + 1, {late}}, false);
  EXPECT_EQ(db.rollUpHour(kHour), 1u);
  auto want = firstFormatMinutes();
  want[1].ports.push_back(late);
  expectSameRows(db.readMinutes(9, kHour, kHour + 60), want);
  tSqliteDb raw(file);
  EXPECT_EQ(raw.query("SELECT t FROM TrendPack").count(), 0u);
  EXPECT_GE(raw.query("SELECT t FROM TrendPart WHERE devid = 9").count(), 1u);
}

// Parts of a packed hour are joined in order; an hour whose parts do not run 0, 1, 2, ... (a
// damaged file) reads as nothing and leaves the hours around it as they are.
TEST(TrendDbPack, HoursWhosePartsDoNotJoinReadAsNothing) {
  tTempDir dir;
  const auto file = (dir / "Trend.dat").string();
  tTrendDb db(file);
  auto rows = hourOf(4, 21);
  for (int h = 1; h <= 2; ++h) {
    auto next = hourOf(4, static_cast<uint32_t>(21 + h));
    for (tTrendRow& r : next) r.t += 60 * h;
    rows.insert(rows.end(), next.begin(), next.end());
  }
  db.write(rows, {}, 0, 0);
  for (int h = 0; h < 3; ++h) db.rollUpHour(kHour + 60 * h);
  expectSameRows(db.readMinutes(4, kHour, kHour + 180), rows);
  const auto partsOf = [&](int64_t hour) {
    return tSqliteDb(file).query("SELECT part FROM TrendPart WHERE t = ?1 AND devid = 4", {hour}).count();
  };
  ASSERT_GE(partsOf(kHour + 60), 3u) << "an hour with noisy ports takes several parts";

  const auto hourRows = [&](int h) {
    return std::vector<tTrendRow>(
        std::find_if(rows.begin(), rows.end(), [&](const tTrendRow& r) { return r.t >= kHour + 60 * h; }),
        std::find_if(rows.begin(), rows.end(),
                     [&](const tTrendRow& r) { return r.t >= kHour + 60 * (h + 1); }));
  };
  auto kept = hourRows(0);
  const auto last = hourRows(2);
  kept.insert(kept.end(), last.begin(), last.end());
  for (const char* damage : {"DELETE FROM TrendPart WHERE t = ?1 AND devid = 4 AND part = 1",
                             "UPDATE TrendPart SET part = 1000 WHERE t = ?1 AND devid = 4 AND part = 0"}) {
    SCOPED_TRACE(damage);
    db.write(hourRows(1), {}, 0, 0);
    db.rollUpHour(kHour + 60);
    tSqliteDb(file).exec(damage, {kHour + 60});
    expectSameRows(tTrendDb(file).readMinutes(4, kHour, kHour + 180), kept);
  }
}

// A new file hands the pages of an hour's minutes back once the hour is packed, so it holds what
// it uses; a file made before keeps its pages for the next hour's minutes, as it did.
TEST(TrendDbPack, ANewFileGivesTheRolledUpMinutesPagesBack) {
  tTempDir dir;
  std::vector<tTrendRow> rows;
  for (int32_t d = 1; d <= 20; ++d) {
    auto h = hourOf(d, static_cast<uint32_t>(d));
    rows.insert(rows.end(), h.begin(), h.end());
  }
  const auto fresh = (dir / "Trend.dat").string();
  {
    tTrendDb db(fresh);
    db.write(rows, {}, 0, 0);
    const int64_t unpacked = db.fileBytes();
    EXPECT_EQ(db.rollUpHour(kHour), 20u);
    EXPECT_EQ(db.fileBytes(), db.usedBytes());
    EXPECT_LT(db.fileBytes(), unpacked / 2);
    expectSameRows(db.readMinutes(7, kHour, kHour + 60), hourOf(7, 7));
  }
  const auto older = (dir / "Older.dat").string();
  {
    tSqliteDb raw(older);  // made before: no auto-vacuum setting
    raw.exec("PRAGMA journal_mode = WAL");
  }
  tTrendDb db(older);
  db.write(rows, {}, 0, 0);
  EXPECT_EQ(db.rollUpHour(kHour), 20u);
  EXPECT_GT(db.fileBytes(), db.usedBytes());
  expectSameRows(db.readMinutes(7, kHour, kHour + 60), hourOf(7, 7));
}

TEST(TrendDbBound, TheOldestMinutesGoAnHourAtATimeButNotThoseKept) {
  tTempDir dir;
  tTrendDb db((dir / "Trend.dat").string());
  const auto a = hourOf(1, 1);
  auto b = hourOf(1, 2);
  for (tTrendRow& r : b) r.t += 60;
  db.write(a, {}, 0, 0);
  db.write(b, {}, 0, 0);
  db.rollUpHour(kHour);
  EXPECT_TRUE(db.removeOldestMinutes(kHour + 90));
  EXPECT_TRUE(db.readMinutes(1, kHour, kHour + 60).empty());
  EXPECT_EQ(db.readMinutes(1, kHour + 60, kHour + 120).size(), b.size());
  EXPECT_TRUE(db.removeOldestMinutes(kHour + 90));  // up to the minute kept
  EXPECT_TRUE(db.readMinutes(1, kHour + 60, kHour + 90).empty());
  EXPECT_FALSE(db.readMinutes(1, kHour + 90, kHour + 120).empty());
  EXPECT_FALSE(db.removeOldestMinutes(kHour + 90));
  EXPECT_EQ(db.readHours(1, kHour, kHour + 120).size(), 1u);  // hour rows stay
}

// The file never grows past its limit: a write that would fails and leaves the file as it was.
TEST(TrendDbBound, AWriteBeyondTheLimitFailsAndChangesNothing) {
  tTempDir dir;
  tTrendDb db((dir / "Trend.dat").string());
  db.write(hourOf(1, 1), {}, 0, 0);
  const int64_t before = db.rowCount(false);
  db.limitSize(db.fileBytes());
  std::vector<tTrendRow> more;
  for (int32_t d = 2; d < 200; ++d) {
    auto h = hourOf(d, static_cast<uint32_t>(d));
    more.insert(more.end(), h.begin(), h.end());
  }
  EXPECT_THROW(db.write(more, {}, 0, 0), tDbError);
  EXPECT_EQ(db.rowCount(false), before);
  db.limitSize(int64_t{1} << 30);
  EXPECT_NO_THROW(db.write(more, {}, 0, 0));
}

}  // namespace
