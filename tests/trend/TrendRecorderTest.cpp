#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tCoreTestSupport.h"
#include "tSqlite.h"
#include "tTrendAccumulator.h"
#include "tTrendDb.h"
#include "tTrendRecorder.h"
#include "tTrendSettings.h"

namespace {

std::filesystem::path file(const tTempDir& dir) {
  return dir / "Trend.dat";
}

constexpr int64_t kBase = (1800000000 / 3600) * 3600;
constexpr int64_t kM = kBase / 60;  // first minute of an hour

MSG_EOC_CURRENT_VOLTAGE_t block(uint16_t c, uint16_t v) {
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  r.Port_Current[0] = c;
  r.Port_Voltage[0] = v;
  return r;
}

class Recorder : public ::testing::Test {
 protected:
  tTempDir dir;
  std::filesystem::path file = dir / "Trend.dat";
  std::vector<std::string> said;
  tTrendRecorder rec{file, {}, [this](const std::string& s) { said.push_back(s); }};

  void foldAt(int64_t minute, uint16_t c, int32_t devid = 1) {
    rec.fold(devid, 1, block(c, 9000), minute * 60 + 5);
  }
  std::vector<tTrendRow> minutes(int32_t devid = 1) {
    return tTrendDb(file.string()).readMinutes(devid, 0, kM + 1000000);
  }
  std::vector<tTrendRow> hours(int32_t devid = 1) {
    return tTrendDb(file.string()).readHours(devid, 0, kM + 1000000);
  }
};

TEST_F(Recorder, HourBucketsAreWrittenWhenTheHourIsOver) {
  for (int m = 0; m < 60; ++m) foldAt(kM + m, static_cast<uint16_t>(100 + m));
  foldAt(kM + 60, 500);
  ASSERT_TRUE(rec.flush(kM + 59));
  EXPECT_TRUE(hours().empty());  // the hour still runs
  ASSERT_TRUE(rec.flush(kM + 61));
  const auto h = hours();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].t, kM);
  ASSERT_EQ(h[0].ports.size(), 1u);
  EXPECT_EQ(h[0].ports[0].n, 60);
  EXPECT_EQ(h[0].ports[0].cmin, 100);
  EXPECT_EQ(h[0].ports[0].cmax, 159);
  EXPECT_NEAR(h[0].ports[0].cmean, 129.5, 1e-3);
  EXPECT_EQ(minutes().size(), 61u);
}

TEST_F(Recorder, APartHourWrittenAtStopIsMergedWithItsRest) {
  foldAt(kM + 1, 100);
  ASSERT_TRUE(rec.flush(kM + 2, true));  // as at shutdown: the running hour is written in part
  foldAt(kM + 2, 300);
  foldAt(kM + 2, 300);
  ASSERT_TRUE(rec.flush(kM + 61));
  const auto h = hours();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].ports[0].n, 3);
  EXPECT_EQ(h[0].ports[0].cmin, 100);
  EXPECT_EQ(h[0].ports[0].cmax, 300);
  EXPECT_NEAR(h[0].ports[0].cmean, 700.0 / 3, 1e-3);
}

// The hour row counts every minute of the hour, whether the run before a restart stopped properly
// (its part hour written) or ended without its stop (its minutes stored, no hour row).
TEST(RecorderRestart, TheHourCountsTheMinutesBeforeAndAfterARestart) {
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped" : "ended without its stop");
    tTempDir dir;
    const auto file = dir / "Trend.dat";
    if (stopped) {
      tTrendRecorder first(file, {}, [](const std::string&) {});
      for (int m = 0; m < 30; ++m)
        first.fold(1, 1, block(static_cast<uint16_t>(100 + m), 9000), (kM + m) * 60 + 5);
      ASSERT_TRUE(first.flush(kM + 20));
      ASSERT_TRUE(first.flush(kM + 30, true));
    } else {
      std::vector<tTrendRow> rows;
      for (int m = 0; m < 30; ++m) {
        tTrendAccumulator acc;
        acc.add(static_cast<uint16_t>(100 + m), 9000);
        rows.push_back({1, kM + m, {acc.bucket(1)}});
      }
      tTrendDb(file.string()).write(rows, {}, 0, 0);
    }
    tTrendRecorder second(file, {}, [](const std::string&) {});
    for (int m = 30; m < 60; ++m)
      second.fold(1, 1, block(static_cast<uint16_t>(100 + m), 9000), (kM + m) * 60 + 5);
    ASSERT_TRUE(second.flush(kM + 61));
    const auto h = tTrendDb(file.string()).readHours(1, kM, kM + 60);
    ASSERT_EQ(h.size(), 1u);
    ASSERT_EQ(h[0].ports.size(), 1u);
    EXPECT_EQ(h[0].ports[0].n, 60);
    EXPECT_EQ(h[0].ports[0].cmin, 100);
    EXPECT_EQ(h[0].ports[0].cmax, 159);
    EXPECT_NEAR(h[0].ports[0].cmean, 129.5, 1e-3);
  }
}

// A restart within a minute: the readings of that minute before and after it are one bucket, in
// the minute row and in the hour.
TEST(RecorderRestart, AMinuteSplitByARestartKeepsBothParts) {
  tTempDir dir;
  const auto file = dir / "Trend.dat";
  {
    tTrendRecorder first(file, {}, [](const std::string&) {});
    first.fold(1, 1, block(100, 9000), (kM + 29) * 60 + 5);
    first.fold(1, 1, block(110, 9000), (kM + 29) * 60 + 8);
    ASSERT_TRUE(first.flush(kM + 29, true));
  }
  tTrendRecorder second(file, {}, [](const std::string&) {});
  second.fold(1, 1, block(400, 9000), (kM + 29) * 60 + 50);
  second.fold(1, 1, block(200, 9000), (kM + 30) * 60 + 5);
  ASSERT_TRUE(second.flush(kM + 61));
  tTrendDb db(file.string());
  const auto m = db.readMinutes(1, kM, kM + 60);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].ports.at(0).n, 3);
  EXPECT_EQ(m[0].ports[0].cmin, 100);
  EXPECT_EQ(m[0].ports[0].cmax, 400);
  EXPECT_NEAR(m[0].ports[0].cmean, 610.0 / 3, 1e-3);
  const auto h = db.readHours(1, kM, kM + 60);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].ports.at(0).n, 4);
  EXPECT_NEAR(h[0].ports[0].cmean, 810.0 / 4, 1e-3);
}

// Minutes that could not be written leave their hour alone; once they are written the hour is
// rolled up from all of them.
TEST_F(Recorder, AnHourIsRolledUpOnceItsMinutesAreWritten) {
  for (int m = 0; m < 59; ++m) foldAt(kM + m, static_cast<uint16_t>(100 + m));
  ASSERT_TRUE(rec.flush(kM + 50));
  tSqliteDb other(file.string());
  other.exec("BEGIN IMMEDIATE");
  foldAt(kM + 59, 159);
  foldAt(kM + 60, 500);
  EXPECT_FALSE(rec.flush(kM + 61));  // the hour is over but its last minutes are not written
  EXPECT_FALSE(rec.flush(kM + 62));
  other.exec("ROLLBACK");
  EXPECT_TRUE(hours().empty());
  ASSERT_TRUE(rec.flush(kM + 63));
  const auto h = hours();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].ports.at(0).n, 60);
  EXPECT_EQ(h[0].ports[0].cmax, 159);
  EXPECT_EQ(said.size(), 2u);  // locked once, recording again once
}

// A large fleet's hour is rolled up a few slices a minute; its minutes stay until it is done. A
// clock that jumped a day on meanwhile removes none of them: the retention counts from the newest
// minute stored.
TEST(RecorderRollUp, ALargeHourIsRolledUpOverTheNextMinutes) {
  constexpr int32_t kDevices = 9000;
  constexpr auto kFirst =
      static_cast<int64_t>(tTrendRecorder::kRollUpSlicesPerFlush) * tTrendDb::kRollUpSlice;
  static_assert(kFirst < kDevices);
  for (const int64_t later : {int64_t{0}, int64_t{1440}}) {
    SCOPED_TRACE(later);
    tTempDir dir;
    const auto file = dir / "Trend.dat";
    tTrendRecorder rec(file, {1, 0}, [](const std::string&) {});
    for (int32_t d = 1; d <= kDevices; ++d) rec.fold(d, 1, block(100, 9000), (kM + 59) * 60 + 1);
    ASSERT_TRUE(rec.flush(kM + 60 + later));
    EXPECT_EQ(tTrendDb(file.string()).rowCount(true), kFirst);
    EXPECT_EQ(tTrendDb(file.string()).rowCount(false), kDevices);
    ASSERT_TRUE(rec.flush(kM + 61 + later));
    tTrendDb db(file.string());
    EXPECT_EQ(db.rowCount(true), kDevices);
    EXPECT_EQ(db.readHours(kDevices, kM, kM + 60).at(0).ports.at(0).n, 1);
    EXPECT_EQ(db.rowCount(false), kDevices);
  }
}

TEST(RecorderRollUp, StopRollsUpEverythingAtOnce) {
  tTempDir dir;
  const auto file = dir / "Trend.dat";
  constexpr int32_t kDevices = 9000;
  {
    tTrendRecorder rec(file, {}, [](const std::string&) {});
    for (int32_t d = 1; d <= kDevices; ++d) rec.fold(d, 1, block(100, 9000), (kM + 59) * 60 + 1);
    for (int32_t d = 1; d <= 10; ++d) rec.fold(d, 1, block(100, 9000), (kM + 60) * 60 + 1);
    ASSERT_TRUE(rec.flush(kM + 61, true));
  }
  tTrendDb db(file.string());
  EXPECT_EQ(db.rowCount(true), kDevices + 10);  // the hour that is over and the part of the next
}

// The bound is for minutes that wait for the file: a minute of more chassis than the bound is
// written whole when the file can be written.
TEST_F(Recorder, AFleetLargerThanTheBoundIsWrittenWhole) {
  constexpr auto kMore = static_cast<int32_t>(tTrendRecorder::kMaxUnwrittenRows) + 100;
  for (int32_t d = 1; d <= kMore; ++d) rec.fold(d, 1, block(100, 9000), kM * 60 + 1);
  ASSERT_TRUE(rec.flush(kM + 1));
  tTrendDb db(file.string());
  EXPECT_EQ(db.rowCount(false), kMore);
  EXPECT_EQ(db.readMinutes(1, kM, kM + 1).size(), 1u);
  EXPECT_TRUE(said.empty());
}

// While the file cannot be written the oldest device-minutes beyond the bound are dropped, and the
// rest are written once it can.
TEST_F(Recorder, UnwrittenMinutesAreBoundedOldestFirst) {
  constexpr auto kMax = static_cast<int32_t>(tTrendRecorder::kMaxUnwrittenRows);
  ASSERT_TRUE(rec.flush(kM));  // the file exists
  tSqliteDb other(file.string());
  other.exec("BEGIN IMMEDIATE");
  for (int32_t d = 1; d <= kMax; ++d) rec.fold(d, 1, block(100, 9000), kM * 60 + 1);
  EXPECT_FALSE(rec.flush(kM + 1));
  EXPECT_EQ(rec.unwrittenRows(), tTrendRecorder::kMaxUnwrittenRows);
  for (int32_t d = 1; d <= 10; ++d) rec.fold(kMax + d, 1, block(200, 9000), (kM + 1) * 60 + 1);
  EXPECT_FALSE(rec.flush(kM + 2));
  EXPECT_EQ(rec.unwrittenRows(), tTrendRecorder::kMaxUnwrittenRows);
  EXPECT_TRUE(rec.held(10, 1).empty());  // among the ten oldest
  EXPECT_EQ(rec.held(11, 1).size(), 1u);
  EXPECT_EQ(rec.held(kMax + 10, 1).size(), 1u);
  other.exec("ROLLBACK");
  ASSERT_TRUE(rec.flush(kM + 3));
  EXPECT_EQ(rec.unwrittenRows(), 0u);
  tTrendDb db(file.string());
  EXPECT_EQ(db.rowCount(false), kMax);
  EXPECT_TRUE(db.readMinutes(10, kM, kM + 3).empty());
  EXPECT_EQ(db.readMinutes(kMax + 10, kM, kM + 3).size(), 1u);
}

TEST_F(Recorder, RetentionRemovesOldMinutesAndYearOldHours) {
  rec.setSettings({2, 0});
  foldAt(kM, 100);                 // will fall out of the two days
  foldAt(kM + 2 * 1440 - 1, 200);  // the last minute inside them
  ASSERT_TRUE(rec.flush(kM + 2 * 1440 - 1 + 1));
  EXPECT_EQ(minutes().size(), 2u);
  foldAt(kM + 2 * 1440 + 5, 300);
  ASSERT_TRUE(rec.flush(kM + 2 * 1440 + 10));  // cut-off: minutes before now - 2 days
  const auto m = minutes();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].t, kM + 2 * 1440 - 1);
  // Hour buckets outlive the minutes.
  EXPECT_EQ(hours().size(), 2u);
  // A year on (the program has run that long, or started again since: either way the retention's
  // reference is allowed to move that far).
  const int64_t yearOn = kM + int64_t{tTrendRecorder::kHourRetentionDays} * 1440 + 30;
  rec.stop();
  tTrendRecorder later(file, {2, 0}, [](const std::string&) {});
  later.fold(1, 1, block(400, 9000), yearOn * 60 + 5);
  ASSERT_TRUE(later.flush(yearOn + 60));
  const auto h = hours();
  // The first hour is a year old and gone; the two hours of day three and the new one stay.
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].t, kM + 2820);
}

TEST_F(Recorder, ALockedFileIsSaidOnceAndWrittenLater) {
  foldAt(kM, 100);
  ASSERT_TRUE(rec.flush(kM + 1));
  tSqliteDb other(file.string());
  other.exec("BEGIN IMMEDIATE");  // another program holds the write lock
  foldAt(kM + 1, 200);
  EXPECT_FALSE(rec.flush(kM + 2));
  foldAt(kM + 2, 300);
  EXPECT_FALSE(rec.flush(kM + 3));
  ASSERT_EQ(said.size(), 1u) << said.back();
  EXPECT_NE(said[0].find("locked"), std::string::npos) << said[0];
  EXPECT_FALSE(rec.problem().empty());
  EXPECT_EQ(rec.unwrittenRows(), 2u);
  EXPECT_EQ(rec.held(1, 1).size(), 2u);  // the chart still sees them
  other.exec("ROLLBACK");
  ASSERT_TRUE(rec.flush(kM + 4));
  EXPECT_EQ(minutes().size(), 3u);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[1].find("recording again"), std::string::npos);
  EXPECT_TRUE(rec.problem().empty());
}

TEST_F(Recorder, ADamagedFileIsKeptAsideAndANewOneStarted) {
  writeFileText(file, std::string(4096, 'x'));
  foldAt(kM, 100);
  ASSERT_TRUE(rec.flush(kM + 1));
  EXPECT_EQ(readFileText(dir / "Trend.dat.damaged"), std::string(4096, 'x'));
  EXPECT_EQ(minutes().size(), 1u);
  ASSERT_GE(said.size(), 1u);
  EXPECT_NE(said[0].find("damaged"), std::string::npos) << said[0];
}

TEST_F(Recorder, ARemovedFileIsStartedAnew) {
  foldAt(kM, 100);
  ASSERT_TRUE(rec.flush(kM + 1));
  for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + s);
  foldAt(kM + 1, 200);
  ASSERT_TRUE(rec.flush(kM + 2));
  const auto m = minutes();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].t, kM + 1);
  ASSERT_EQ(said.size(), 2u);  // removed, then recording again
  EXPECT_NE(said[0].find("removed"), std::string::npos);
}

TEST(RecorderFolder, AMissingFolderKeepsTheMinutesUntilItExists) {
  tTempDir dir;
  const auto sub = dir.path() / "later";
  std::vector<std::string> said;
  tTrendRecorder rec(sub / "Trend.dat", {}, [&](const std::string& s) { said.push_back(s); });
  rec.fold(1, 1, block(100, 9000), kBase);
  EXPECT_FALSE(rec.flush(kM + 1));
  EXPECT_FALSE(rec.flush(kM + 2));
  EXPECT_EQ(said.size(), 1u);
  std::filesystem::create_directory(sub);
  rec.fold(1, 1, block(200, 9000), kBase + 120);
  ASSERT_TRUE(rec.flush(kM + 3));
  EXPECT_EQ(tTrendDb((sub / "Trend.dat").string()).readMinutes(1, kM, kM + 5).size(), 2u);
}

// The receive thread folds while the recorder flushes: every reading ends up in exactly one bucket.
TEST(RecorderThreads, FoldsDuringFlushesAreAllWritten) {
  tTempDir dir;
  tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
  constexpr int kBlocks = 20000;
  std::atomic<int64_t> minute{kM};
  std::thread receiver([&] {
    for (int i = 0; i < kBlocks; ++i) {
      if (i % 2000 == 0) minute = kM + i / 2000;
      rec.fold(1 + i % 50, 1, block(100, 9000), minute.load() * 60 + 1);
    }
  });
  for (int k = 0; k < 40; ++k) EXPECT_TRUE(rec.flush(minute.load()));
  receiver.join();
  ASSERT_TRUE(rec.flush(kM + 20, true));
  tTrendDb db(file(dir).string());
  int64_t n = 0;
  for (int32_t d = 1; d <= 50; ++d)
    for (const tTrendRow& r : db.readMinutes(d, kM, kM + 20)) n += r.ports.at(0).n;
  EXPECT_EQ(n, kBlocks);
}

// Each site's receive thread folds its own chassis while the recorder flushes: the main site, a
// further site, and one past the first 256 sites (found another way); every reading of every site
// ends up in exactly one bucket of its own site.
TEST(RecorderThreads, SitesFoldOnTheirOwnThreadsDuringFlushes) {
  tTempDir dir;
  tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
  for (int k = 1; k < 300; ++k) rec.siteNumber("s" + std::to_string(k));
  const std::vector<std::string> keys = {"", "s1", "s299"};
  constexpr int kBlocks = 6000;
  std::atomic<int64_t> minute{kM};
  std::vector<std::thread> receivers;
  for (const std::string& key : keys) {
    const uint32_t site = rec.siteNumber(key);
    receivers.emplace_back([&rec, &minute, site] {
      for (int i = 0; i < kBlocks; ++i) {
        if (site == 0 && i % 600 == 0) minute = kM + i / 600;
        rec.fold(site, 1 + i % 30, 1, block(100, 9000), minute.load() * 60 + 1);
      }
    });
  }
  for (int k = 0; k < 30; ++k) EXPECT_TRUE(rec.flush(minute.load()));
  for (std::thread& t : receivers) t.join();
  ASSERT_TRUE(rec.flush(kM + 20, true));
  tTrendDb db(file(dir).string());
  for (const std::string& key : keys) {
    const std::optional<uint32_t> site = db.findSite(key);
    ASSERT_TRUE(site) << key;
    int64_t n = 0;
    for (int32_t d = 1; d <= 30; ++d)
      for (const tTrendRow& r : db.readMinutes(*site, d, kM, kM + 20)) n += r.ports.at(0).n;
    EXPECT_EQ(n, kBlocks) << key;
  }
}

// The chart asks held() on its own thread while the receive thread folds and the recorder writes:
// each answer is one port's buckets in ascending minutes, never one minute twice.
TEST(RecorderThreads, HeldDuringFoldsAndFlushesIsConsistent) {
  tTempDir dir;
  tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
  std::atomic<int64_t> minute{kM};
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (int i = 0; i < 20000; ++i) {
      if (i % 1000 == 0) minute = kM + i / 1000;
      rec.fold(1 + i % 20, 2, block(100, 9000), minute.load() * 60 + 1);
    }
    done = true;
  });
  std::thread chart([&] {
    for (int i = 0; i < 2000 && !done; ++i) {
      const auto h = rec.held(1 + i % 20, 1);
      for (size_t k = 0; k < h.size(); ++k) {
        EXPECT_EQ(h[k].second.port, 1);
        EXPECT_GE(h[k].second.n, 1);
        if (k > 0) {
          EXPECT_LT(h[k - 1].first, h[k].first);
        }
      }
    }
  });
  while (!done) EXPECT_TRUE(rec.flush(minute.load()));
  receiver.join();
  chart.join();
  ASSERT_TRUE(rec.flush(kM + 30, true));
  EXPECT_TRUE(rec.held(1, 1).empty());
}

TEST(RecorderStop, StopWritesTheRunningMinute) {
  tTempDir dir;
  {
    tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
    rec.start();
    rec.fold(4, 1, block(100, 9000), tTrendRecorder::nowSeconds());
  }  // destroyed: stopped
  tTrendDb db((dir / "Trend.dat").string());
  EXPECT_EQ(db.rowCount(false), 1);
  EXPECT_EQ(db.rowCount(true), 1);
}

TEST(TrendSettings, DefaultsAndRoundTrip) {
  tTempDir dir;
  const auto ini = dir / "sys.ini";
  EXPECT_EQ(tTrendSettings::read(ini), (tTrendSettings{30, 0}));
  writeFileText(ini, "[sys]\nServerIP=10.0.0.1\n[trend]\nRetentionDays=0\nSampleSeconds=-4\n");
  EXPECT_EQ(tTrendSettings::read(ini), (tTrendSettings{1, 0}));
  tTrendSettings{7, 15}.write(ini);
  EXPECT_EQ(tTrendSettings::read(ini), (tTrendSettings{7, 15}));
  EXPECT_NE(readFileText(ini).find("ServerIP=10.0.0.1"), std::string::npos);
}

}  // namespace
