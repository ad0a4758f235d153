#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "TrendBucket.h"
#include "tCoreTestSupport.h"
#include "tTrendDb.h"

namespace {

constexpr int64_t kHour = (1800000000 / 3600) * 60;  // first minute of an hour
constexpr int32_t kMaxId = std::numeric_limits<int32_t>::max();

tTrendBucket bucket(uint8_t port, uint16_t n, uint16_t c) {
  return {port, n, c, static_cast<uint16_t>(c + 10), 9000, 9100, 100, 200, c + 5.0f, 9050, 150};
}

// The expected hour of one port, summed by hand from the minutes.
struct tSum {
  uint32_t n = 0;
  uint16_t cmin = 0xFFFF, cmax = 0;
  double cweighted = 0;
  void add(const tTrendBucket& b) {
    n += b.n;
    cmin = std::min(cmin, b.cmin);
    cmax = std::max(cmax, b.cmax);
    cweighted += double(b.cmean) * b.n;
  }
};

// Minutes of eleven devices, ids at the slices' and the id range's edges among them, with gaps,
// a second port on some; the minutes just outside the hour carry values that must not show.
class RollUp : public ::testing::Test {
 protected:
  tTempDir dir;
  tTrendDb db{(dir / "Trend.dat").string()};
  const std::vector<int32_t> devices{-5, 1, 2, 3, 4, 1023, 1024, 1025, 65535, 70000, kMaxId};
  std::map<std::pair<int32_t, uint8_t>, tSum> expected;

  std::vector<tTrendRow> minutes;

  void SetUp() override {
    for (size_t k = 0; k < devices.size(); ++k) {
      for (int64_t m = -1; m <= 60; ++m) {
        if ((k + static_cast<size_t>(m + 1)) % 7 == 0) continue;  // a gap
        const bool inside = m >= 0 && m < 60;
        tTrendRow row{devices[k], kHour + m, {}};
        const auto c = static_cast<uint16_t>(inside ? 100 + 3 * k + static_cast<size_t>(m) : 60000);
        row.ports.push_back(bucket(1, static_cast<uint16_t>(1 + (m + 60) % 4), c));
        if (k % 2 == 0) row.ports.push_back(bucket(3, 20, static_cast<uint16_t>(c / 2)));
        if (inside)
          for (const tTrendBucket& b : row.ports) expected[{devices[k], b.port}].add(b);
        minutes.push_back(row);
      }
    }
    // A stale hour row of an earlier roll-up: replaced, not added to.
    fill(db);
  }
  void fill(tTrendDb& into) { into.write(minutes, {{1, kHour, {bucket(1, 5000, 1)}}}, 0, 0); }
};

// Each width on a file of its own: a roll-up moves the hour's minutes into their packed form.
TEST_F(RollUp, EverySliceWidthGivesTheHourOfEveryMinute) {
  for (int32_t slice : {1, 3, 1024, 100000}) {
    SCOPED_TRACE(slice);
    tTempDir other;
    tTrendDb db((other / "Trend.dat").string());
    fill(db);
    EXPECT_EQ(db.rollUpHour(kHour, slice), devices.size());
    for (int32_t d : devices) {
      SCOPED_TRACE(d);
      const auto rows = db.readHours(d, kHour - 120, kHour + 120);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].t, kHour);
      for (const tTrendBucket& b : rows[0].ports) {
        const tSum& e = expected.at({d, b.port});
        EXPECT_EQ(b.n, e.n);
        EXPECT_EQ(b.cmin, e.cmin);
        EXPECT_EQ(b.cmax, e.cmax);
        EXPECT_NEAR(b.cmean, e.cweighted / e.n, 1e-3);
        EXPECT_EQ(b.vmin, 9000);
        EXPECT_EQ(b.pmax, 200u);
      }
      const bool twoPorts = expected.count({d, 3}) != 0;
      EXPECT_EQ(rows[0].ports.size(), twoPorts ? 2u : 1u);
      // The minutes, now packed, read as written, those outside the hour among them.
      size_t written = 0;
      for (const tTrendRow& m : minutes) written += m.devid == d;
      EXPECT_EQ(db.readMinutes(d, kHour - 1, kHour + 61).size(), written);
    }
    EXPECT_EQ(db.rowCount(true), static_cast<int64_t>(devices.size()));
    EXPECT_EQ(db.rowCount(false), static_cast<int64_t>(minutes.size()));
  }
}

TEST_F(RollUp, AnHourWithoutMinutesWritesNothing) {
  EXPECT_EQ(db.rollUpHour(kHour + 120), 0u);
  EXPECT_EQ(db.rowCount(true), 1);  // only the stale row
}

TEST(TrendDbMinutes, AMinuteAddsToTheStoredOneOnlyWhenAsked) {
  tTempDir dir;
  tTrendDb db((dir / "Trend.dat").string());
  EXPECT_EQ(db.newestMinute(), std::numeric_limits<int64_t>::min());
  {
    tDbTransaction tx = db.transaction();
    db.putMinute({4, kHour, {bucket(1, 2, 100)}}, false);
    db.putMinute({5, kHour, {bucket(1, 2, 100)}}, false);
    tx.commit();
  }
  EXPECT_EQ(db.newestMinute(), kHour);
  {
    tDbTransaction tx = db.transaction();
    db.putMinute({4, kHour, {bucket(1, 1, 300), bucket(2, 1, 50)}}, true);
    db.putMinute({5, kHour, {bucket(1, 1, 300)}}, false);
    db.putMinute({6, kHour, {bucket(1, 1, 300)}}, true);  // nothing stored: written as it is
    tx.commit();
  }
  const auto added = db.readMinutes(4, kHour, kHour + 1);
  ASSERT_EQ(added.size(), 1u);
  ASSERT_EQ(added[0].ports.size(), 2u);
  EXPECT_EQ(added[0].ports[0].n, 3);
  EXPECT_EQ(added[0].ports[0].cmin, 100);
  EXPECT_EQ(added[0].ports[0].cmax, 310);
  EXPECT_EQ(added[0].ports[1].n, 1);
  EXPECT_EQ(db.readMinutes(5, kHour, kHour + 1).at(0).ports.at(0).n, 1);
  EXPECT_EQ(db.readMinutes(6, kHour, kHour + 1).at(0).ports.at(0).n, 1);
}

TEST(TrendDbMinutes, RemoveBeforeCutsEachTableAtItsOwnCutoff) {
  tTempDir dir;
  tTrendDb db((dir / "Trend.dat").string());
  std::vector<tTrendRow> rows;
  for (int64_t t : {kHour - 60, kHour, kHour + 60}) rows.push_back({1, t, {bucket(1, 1, 1)}});
  db.write(rows, rows, 0, 0);
  db.removeBefore(kHour + 60, kHour);
  EXPECT_EQ(db.rowCount(false), 1);
  EXPECT_EQ(db.rowCount(true), 2);
}

}  // namespace
