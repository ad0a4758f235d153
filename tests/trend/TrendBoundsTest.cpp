#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TrendBucket.h"
#include "tCoreTestSupport.h"
#include "tSqlite.h"
#include "tTrendAccumulator.h"
#include "tTrendDb.h"
#include "tTrendRecorder.h"

namespace {

constexpr int64_t kM = (1800000000 / 3600) * 60;  // first minute of an hour (08:00 of its day)
constexpr int64_t kGiB = int64_t{1} << 30;

MSG_EOC_CURRENT_VOLTAGE_t block(uint16_t c) {
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  for (auto& v : r.Port_Voltage) v = 9000;
  for (auto& x : r.Port_Current) x = c;
  return r;
}

tTrendRow minuteRow(int32_t devid, int64_t t, uint16_t c) {
  tTrendRow row{devid, t, {}};
  for (uint8_t p = 1; p <= 16; ++p) {
    tTrendAccumulator acc;
    acc.add(static_cast<uint16_t>(c + p), 9000);
    row.ports.push_back(acc.bucket(p));
  }
  return row;
}

class Bounds : public ::testing::Test {
 protected:
  tTempDir dir;
  std::filesystem::path file = dir / "Trend.dat";
  std::vector<std::string> said;
  tTrendRecorder::tReporter reporter = [this](const std::string& s) { said.push_back(s); };

  // Minutes that a run before this one wrote and never rolled up (it ended without its stop).
  void writtenByALostRun(int64_t from, int64_t to, int32_t devices = 3) {
    std::vector<tTrendRow> rows;
    for (int64_t t = from; t < to; ++t)
      for (int32_t d = 1; d <= devices; ++d)
        rows.push_back(minuteRow(d, t, static_cast<uint16_t>(100 + t % 7)));
    tTrendDb(file.string()).write(rows, {}, 0, 0);
  }
  int64_t hourRows() { return tTrendDb(file.string()).rowCount(true); }
  size_t minutesOf(int32_t devid, int64_t from, int64_t to) {
    return tTrendDb(file.string()).readMinutes(devid, from, to).size();
  }
};

// The hours a run wrote minutes of but did not roll up are rolled up when the file is opened again.
TEST_F(Bounds, HoursLeftByALostRunAreRolledUpOnOpen) {
  writtenByALostRun(kM, kM + 150);
  tTrendRecorder rec(file, {}, reporter);
  ASSERT_TRUE(rec.flush(kM + 151));  // nothing folded: the file is opened all the same
  tTrendDb db(file.string());
  for (int32_t d = 1; d <= 3; ++d) {
    SCOPED_TRACE(d);
    const auto h = db.readHours(d, kM, kM + 180);
    ASSERT_EQ(h.size(), 2u);  // the third hour still runs
    EXPECT_EQ(h[0].ports.at(0).n, 60);
    EXPECT_EQ(h[1].ports.at(0).n, 60);
  }
  EXPECT_EQ(db.readMinutes(1, kM, kM + 180).size(), 150u);
  EXPECT_TRUE(said.empty());
}

// A stop that runs out of time leaves the roll-up to the next start, which does it.
TEST_F(Bounds, AStopOutOfTimeLeavesTheRollUpToTheNextStart) {
  {
    tTrendRecorder rec(file, {}, reporter);
    for (int64_t m = 0; m < 90; ++m)
      for (int32_t d = 1; d <= 5; ++d) rec.fold(d, 2, block(200), (kM + m) * 60 + 1);
    ASSERT_TRUE(rec.flush(kM + 59));  // the first hour not over yet: nothing rolled up
    rec.setStopBudget(std::chrono::milliseconds(0));
    rec.stop();
  }
  EXPECT_EQ(hourRows(), 0);
  EXPECT_EQ(tTrendDb(file.string()).rowCount(false), 5 * 90);  // every minute written
  tTrendRecorder again(file, {}, reporter);
  ASSERT_TRUE(again.flush(kM + 120));
  EXPECT_EQ(hourRows(), 5 * 2);
  EXPECT_EQ(tTrendDb(file.string()).readHours(5, kM, kM + 60).at(0).ports.at(1).n, 60);
}

// A minute row whose device id no chassis can have does not stop the recorder.
TEST_F(Bounds, AForeignDeviceIdInTheFileDoesNotStopTheRecorder) {
  writtenByALostRun(kM, kM + 10, 1);
  {
    tSqliteDb raw(file.string());
    const auto b = encodeBuckets(minuteRow(1, 0, 5).ports);
    raw.exec("INSERT INTO TrendMin (t, devid, b) VALUES (?1, ?2, ?3)",
             {kM + 3, int64_t{1} << 31, std::string(b.begin(), b.end())});
  }
  tTrendRecorder rec(file, {}, reporter);
  rec.fold(1, 1, block(300), (kM + 5) * 60);  // makes the hour due in any case
  rec.fold(1, 1, block(300), (kM + 61) * 60);
  EXPECT_NO_THROW(EXPECT_TRUE(rec.flush(kM + 62)));
  EXPECT_EQ(tTrendDb(file.string()).readHours(1, kM, kM + 60).size(), 1u);
}

// The retention counts from the newest minute stored: a clock set a year ahead for a minute, or
// back again, removes nothing of the month kept.
TEST_F(Bounds, AClockSetAheadForAMinuteRemovesNothing) {
  tTrendRecorder rec(file, {2, 0}, reporter);
  for (int64_t day = 0; day < 2; ++day)
    for (int64_t m = 0; m < 1440; m += 60) rec.fold(1, 1, block(100), (kM + day * 1440 + m) * 60);
  const int64_t now = kM + 2 * 1440 - 30;
  ASSERT_TRUE(rec.flush(now));
  const size_t stored = minutesOf(1, kM - 10, now);
  ASSERT_EQ(stored, 48u);
  const int64_t yearOn = now + 366 * 1440;
  rec.fold(1, 1, block(100), yearOn * 60 + 2);
  ASSERT_TRUE(rec.flush(yearOn + 1));  // the minute ahead is written; the reference stays at the newest
  EXPECT_EQ(minutesOf(1, kM - 10, now), stored);
  EXPECT_EQ(tTrendDb(file.string()).readHours(1, kM, now).size(), 48u);
  rec.fold(1, 1, block(100), (now + 1) * 60);
  ASSERT_TRUE(rec.flush(now + 2));  // the clock is back
  EXPECT_EQ(minutesOf(1, kM - 10, now), stored);
}

// The free-space floor: a file system with no room to spare stops the file growing; this is said
// once, nothing is claimed written, the minutes wait, and they are written when room returns.
TEST_F(Bounds, NoRoomIsSaidOnceAndTheMinutesWaitForIt) {
  writtenByALostRun(kM, kM + 2, 1);
  tTrendRecorder rec(file, {}, reporter);
  std::filesystem::space_info room{100 * kGiB, static_cast<uintmax_t>(5 * kGiB),
                                   static_cast<uintmax_t>(5 * kGiB)};
  rec.setSpaceProbe([&](const std::filesystem::path&) { return room; });
  for (int32_t d = 1; d <= 300; ++d) rec.fold(d, 16, block(100), (kM + 2) * 60);
  EXPECT_FALSE(rec.flush(kM + 3));
  for (int32_t d = 1; d <= 300; ++d) rec.fold(d, 16, block(100), (kM + 3) * 60);
  EXPECT_FALSE(rec.flush(kM + 4));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("full"), std::string::npos) << said[0];
  EXPECT_FALSE(rec.problem().empty());
  EXPECT_EQ(rec.unwrittenRows(), 600u);
  EXPECT_EQ(minutesOf(300, kM, kM + 10), 0u);
  EXPECT_EQ(minutesOf(1, kM, kM + 10), 2u);  // what was there stays: the minutes are of today
  room.available = room.free = 50 * kGiB;
  ASSERT_TRUE(rec.flush(kM + 5));
  EXPECT_EQ(rec.unwrittenRows(), 0u);
  EXPECT_EQ(minutesOf(300, kM, kM + 10), 2u);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[1].find("recording again"), std::string::npos);
}

// Past the room the file may take, the oldest minutes go first (hours stay), and the new minutes
// are written in their place.
TEST_F(Bounds, TheOldestMinutesMakeRoomForNewOnes) {
  tTrendRecorder rec(file, {30, 0}, reporter);
  ASSERT_TRUE(rec.flush(kM));  // opened
  // Old minutes written beside it and not rolled up (as a version before packing left them), in a
  // file with no free pages.
  writtenByALostRun(kM - 2 * 1440, kM - 2 * 1440 + 120, 40);
  writtenByALostRun(kM - 1440, kM - 1440 + 60, 40);
  tSqliteDb(file.string()).exec("VACUUM");
  const std::filesystem::space_info none{100 * kGiB, static_cast<uintmax_t>(5 * kGiB),
                                         static_cast<uintmax_t>(5 * kGiB)};
  rec.setSpaceProbe([&](const std::filesystem::path&) { return none; });
  for (int32_t d = 1; d <= 40; ++d) rec.fold(d, 16, block(100), kM * 60);
  ASSERT_TRUE(rec.flush(kM + 1));
  EXPECT_EQ(minutesOf(40, kM, kM + 1), 1u);
  EXPECT_EQ(minutesOf(40, kM - 2 * 1440, kM - 2 * 1440 + 60), 0u);  // the oldest hour went
  EXPECT_EQ(minutesOf(40, kM - 1440, kM - 1440 + 60), 60u);         // yesterday stays
  EXPECT_TRUE(said.empty());
}

TEST(TrendSizeSetting, DefaultsToTwoGiBAndIsKeptInRange) {
  tTempDir dir;
  const auto ini = dir / "sys.ini";
  EXPECT_EQ(tTrendSettings::read(ini).maxSizeMiB, 2048);
  writeFileText(ini, "[trend]\nMaxSizeMiB=3\n");
  EXPECT_EQ(tTrendSettings::read(ini).maxSizeMiB, tTrendSettings::kMinSizeMiB);
  tTrendSettings{7, 15, 4096}.write(ini);
  EXPECT_EQ(tTrendSettings::read(ini), (tTrendSettings{7, 15, 4096}));
}

}  // namespace
