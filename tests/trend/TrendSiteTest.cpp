// Sites in the readings history: two servers' chassis of the same id are folded, written, rolled
// up, packed and read back apart; an older Trend.dat is the main site's; a hostile file's keys and
// site numbers cost neither huge buffers nor another site's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "TrendKey.h"
#include "TrendQuery.h"
#include "tCoreTestSupport.h"
#include "tSqlite.h"
#include "tTrendDb.h"
#include "tTrendRecorder.h"

namespace {

constexpr int64_t kM = (1800000000 / 3600) * 60;  // first minute of an hour

MSG_EOC_CURRENT_VOLTAGE_t block(uint16_t c) {
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  r.Port_Current[0] = c;
  r.Port_Voltage[0] = 9000;
  return r;
}

tTrendBucket bucket(uint16_t c) {
  return {1, 1, c, c, 9000, 9000, 100, 100, float(c), 9000, 100};
}

// The (cmin, cmax, n) of port 1 of every row, to compare sites' rows at a glance.
std::vector<std::tuple<int64_t, uint16_t, uint16_t>> port1(const std::vector<tTrendRow>& rows) {
  std::vector<std::tuple<int64_t, uint16_t, uint16_t>> out;
  for (const tTrendRow& r : rows)
    for (const tTrendBucket& b : r.ports)
      if (b.port == 1) out.emplace_back(r.t, b.cmin, b.cmax);
  return out;
}

TEST(TrendKey, SitesKeysNeverMeet) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  struct tCase {
    uint32_t site;
    int32_t devid;
    int64_t key;
  };
  const tCase cases[] = {{0, 3, 3},
                         {0, kMin, kMin},
                         {0, kMax, kMax},
                         {1, 3, (int64_t{1} << 32) + 3},
                         {1, -1, (int64_t{1} << 32) + 0xFFFFFFFF},
                         {1, kMin, (int64_t{1} << 32) + 0x80000000},
                         {kMaxTrendSite, kMax, (int64_t{kMaxTrendSite} << 32) + kMax},
                         {kMaxTrendSite, -1, std::numeric_limits<int64_t>::max()}};
  for (const tCase& c : cases) {
    EXPECT_EQ(trendKey(c.site, c.devid), c.key) << c.site << "/" << c.devid;
    EXPECT_EQ(trendSiteOf(c.key), c.site);
    EXPECT_EQ(trendDevidOf(c.key), c.devid);
    EXPECT_TRUE(isTrendKey(c.key));
    EXPECT_GE(lastKeyOfSite(c.key), c.key);
    EXPECT_EQ(trendSiteOf(lastKeyOfSite(c.key)), c.site);
  }
  for (int64_t foreign :
       {int64_t{kMax} + 1, (int64_t{1} << 32) - 1, int64_t{kMin} - 1, std::numeric_limits<int64_t>::min()})
    EXPECT_FALSE(isTrendKey(foreign)) << foreign;
}

TEST(TrendSites, TheRecorderNumbersKeysOnceAndRefusesOthers) {
  tTempDir dir;
  tTrendRecorder rec(dir / "Trend.dat", {}, [](const std::string&) {});
  EXPECT_EQ(rec.siteNumber(""), 0u);
  EXPECT_EQ(rec.siteNumber("east"), 1u);
  EXPECT_EQ(rec.siteNumber("west"), 2u);
  EXPECT_EQ(rec.siteNumber("east"), 1u);
  EXPECT_EQ(rec.findSiteNumber("west"), 2u);
  EXPECT_EQ(rec.findSiteNumber(""), 0u);
  EXPECT_FALSE(rec.findSiteNumber("north"));
  EXPECT_EQ(rec.siteKey(2), "west");
  EXPECT_EQ(rec.siteKey(9), "");
  for (const char* bad : {"main", "a b", "x@y", "123456789012345678901234567890123"})
    EXPECT_THROW(rec.siteNumber(bad), std::invalid_argument) << bad;
  EXPECT_FALSE(rec.findSiteNumber("main"));
}

// Chassis 3 of the main site and of two others, an hour of minutes each with readings of their own;
// the file already numbers "west" from an earlier run, so the recorder's numbers and the file's differ.
TEST(TrendSites, TwoSitesChassisOfOneIdStayApartFromMinutesToPackedHours) {
  tTempDir dir;
  const auto file = dir / "Trend.dat";
  const uint32_t westInFile = tTrendDb(file.string()).addSite("west");
  ASSERT_EQ(westInFile, 1u);
  tTrendRecorder rec(file, {}, [](const std::string&) {});
  const uint32_t east = rec.siteNumber("east");  // 1 here, 2 in the file
  const uint32_t west = rec.siteNumber("west");
  for (int m = 0; m < 60; ++m) {
    const int64_t at = (kM + m) * 60 + 5;
    rec.fold(3, 1, block(static_cast<uint16_t>(100 + m)), at);
    rec.fold(east, 3, 1, block(static_cast<uint16_t>(1000 + m)), at);
    rec.fold(west, 3, 1, block(static_cast<uint16_t>(2000 + m)), at);
    rec.fold(west, 4, 1, block(static_cast<uint16_t>(3000 + m)), at);
  }
  rec.fold(east, 3, 1, block(1500), (kM + 60) * 60 + 5);  // the next hour's first minute, held
  ASSERT_TRUE(rec.flush(kM + 60));                        // writes the hour, rolls it up and packs it
  EXPECT_TRUE(rec.problem().empty()) << rec.problem();

  tTrendDb db(file.string());
  EXPECT_EQ(db.findSite(""), 0u);
  EXPECT_EQ(db.findSite("west"), westInFile);
  const std::optional<uint32_t> eastInFile = db.findSite("east");
  ASSERT_TRUE(eastInFile);
  EXPECT_EQ(*eastInFile, 2u);
  EXPECT_EQ(db.findSite("north"), std::nullopt);

  // Every minute of the hour was rolled up and packed; the next hour's minute is still held.
  {
    tSqliteDb raw(file.string());
    EXPECT_EQ(raw.query("SELECT t FROM TrendMin WHERE t < ?1", {kM + 60}).count(), 0u);
    EXPECT_EQ(raw.query("SELECT DISTINCT t, devid FROM TrendPart").count(), 4u)
        << "one packed hour per chassis and site";
    EXPECT_EQ(raw.query("SELECT t FROM TrendHour").count(), 4u);
    // An older program asking for chassis 3 finds the main site's rows only.
    EXPECT_EQ(raw.query("SELECT t FROM TrendHour WHERE devid = 3").count(), 1u);
  }

  const auto expectHour = [&](uint32_t site, int32_t devid, uint16_t first) {
    SCOPED_TRACE(std::to_string(site) + "/" + std::to_string(devid));
    const std::vector<tTrendRow> minutes = db.readMinutes(site, devid, kM, kM + 60);  // from the packs
    ASSERT_EQ(minutes.size(), 60u);
    EXPECT_EQ(port1(minutes).front(), std::make_tuple(kM, first, first));
    EXPECT_EQ(port1(minutes).back(), std::make_tuple(kM + 59, uint16_t(first + 59), uint16_t(first + 59)));
    for (const tTrendRow& r : minutes) EXPECT_EQ(r.site, site);
    const std::vector<tTrendRow> hours = db.readHours(site, devid, kM, kM + 60);
    ASSERT_EQ(hours.size(), 1u);
    ASSERT_EQ(hours[0].ports.size(), 1u);
    EXPECT_EQ(hours[0].ports[0].n, 60);
    EXPECT_EQ(hours[0].ports[0].cmin, first);
    EXPECT_EQ(hours[0].ports[0].cmax, first + 59);
  };
  expectHour(0, 3, 100);
  expectHour(*eastInFile, 3, 1000);
  expectHour(westInFile, 3, 2000);
  expectHour(westInFile, 4, 3000);
  EXPECT_TRUE(db.readMinutes(0, 4, kM, kM + 60).empty()) << "chassis 4 is only the west site's";
  EXPECT_TRUE(db.readMinutes(7, 3, kM, kM + 60).empty()) << "no site 7";
  EXPECT_TRUE(db.readMinutes(kMaxTrendSite + 1, 3, kM, kM + 60).empty());
  EXPECT_EQ(port1(db.readMinutes(3, kM, kM + 60)), port1(db.readMinutes(0, 3, kM, kM + 60)))
      << "the calls without a site are the main site's";

  // The chart's queries by key: a 30-day window (hours) and a minute window with the held minute.
  const int64_t to = kM + 61;
  struct tCase {
    const char* site;
    uint16_t hourMin;
    std::optional<uint16_t> held;
  };
  for (const tCase& c :
       {tCase{"", 100, std::nullopt}, tCase{"east", 1000, 1500}, tCase{"west", 2000, std::nullopt}}) {
    SCOPED_TRACE(c.site);
    const tTrendSeries month = loadTrend(&db, &rec, c.site, 3, 1, to - 30 * 1440, to);
    ASSERT_EQ(month.stepMinutes, 60);
    ASSERT_FALSE(month.points.empty());
    EXPECT_EQ(month.points.front().minute, kM);
    EXPECT_EQ(month.points.front().b.cmin, c.hourMin);
    EXPECT_EQ(month.points.front().b.n, 60);
    EXPECT_EQ(month.points.size(), c.held ? 2u : 1u);
    const std::vector<tTrendRow> rows = loadMinuteRows(&db, &rec, c.site, 3, kM, to);
    ASSERT_EQ(rows.size(), c.held ? 61u : 60u);
    if (c.held) {
      EXPECT_EQ(rows.back().ports.at(0).cmin, *c.held);
    }
  }
  EXPECT_EQ(port1(loadMinuteRows(&db, &rec, 3, kM, to)), port1(loadMinuteRows(&db, &rec, "", 3, kM, to)));
  EXPECT_TRUE(loadTrend(&db, &rec, "north", 3, 1, kM, to).points.empty());
  EXPECT_EQ(loadMinuteRows(nullptr, &rec, "east", 3, kM, to).size(), 1u) << "held only, without the file";
  EXPECT_THROW(loadTrend(&db, &rec, "main", 3, 1, kM, to), tDbError);
}

// The tables exactly as the program created them before sites, with a main-site row in each.
void writeOlderFile(const std::string& path) {
  tSqliteDb old(path);
  old.exec("PRAGMA journal_mode = WAL");
  for (const char* sql :
       {"CREATE TABLE IF NOT EXISTS TrendMin (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
        "PRIMARY KEY (t, devid)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS TrendHour (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
        "PRIMARY KEY (t, devid)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS TrendPack (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
        "PRIMARY KEY (t, devid)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS TrendMeta (k TEXT PRIMARY KEY, v INTEGER)"})
    old.exec(sql);
  const std::vector<tTrendBucket> one{bucket(777)};
  const std::vector<uint8_t> bytes = encodeBuckets(one);
  const std::string b(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  old.exec("INSERT INTO TrendMin (devid, t, b) VALUES (3, ?1, ?2)", {kM - 120, b});
  old.exec("INSERT INTO TrendHour (devid, t, b) VALUES (3, ?1, ?2)", {kM - 180, b});
}

TEST(TrendSites, AnOlderFileIsTheMainSitesAndTakesOtherSites) {
  tTempDir dir;
  const auto file = dir / "Trend.dat";
  writeOlderFile(file.string());
  {
    tTrendDb db(file.string());
    EXPECT_EQ(port1(db.readMinutes(0, 3, kM - 180, kM)),
              (std::vector{std::make_tuple(kM - 120, uint16_t(777), uint16_t(777))}));
    EXPECT_EQ(db.findSite("east"), std::nullopt) << "the file numbers no site, and reading adds none";
  }
  {
    tSqliteDb raw(file.string());
    EXPECT_TRUE(raw.query("SELECT name FROM sqlite_master WHERE name = 'TrendSite'").eof());
  }
  tTrendRecorder rec(file, {}, [](const std::string&) {});
  const uint32_t east = rec.siteNumber("east");
  rec.fold(3, 1, block(100), kM * 60);
  rec.fold(east, 3, 1, block(200), kM * 60);
  ASSERT_TRUE(rec.flush(kM + 1));
  tTrendDb db(file.string());
  EXPECT_EQ(port1(db.readMinutes(0, 3, kM - 180, kM + 1)),
            (std::vector{std::make_tuple(kM - 120, uint16_t(777), uint16_t(777)),
                         std::make_tuple(kM, uint16_t(100), uint16_t(100))}));
  // The older hour row is kept; the older file's last minute was an hour not rolled up: it is now.
  EXPECT_EQ(port1(db.readHours(0, 3, kM - 180, kM)),
            (std::vector{std::make_tuple(kM - 180, uint16_t(777), uint16_t(777)),
                         std::make_tuple(kM - 120, uint16_t(777), uint16_t(777))}));
  ASSERT_EQ(db.findSite("east"), 1u);
  EXPECT_EQ(port1(db.readMinutes(1, 3, kM - 180, kM + 1)),
            (std::vector{std::make_tuple(kM, uint16_t(200), uint16_t(200))}));
  // The older tables are as they were: an older program reads them as before.
  tSqliteDb raw(file.string());
  EXPECT_EQ(raw.query("SELECT devid, t, b FROM TrendMin WHERE devid = 3").count(), 1u);
  EXPECT_EQ(raw.query("SELECT devid, t, b FROM TrendHour WHERE devid = 3").count(), 2u);
  EXPECT_EQ(raw.query("SELECT devid FROM TrendMin WHERE devid <> 3").fieldAsInteger("devid"), trendKey(1, 3));
  EXPECT_EQ(raw.query("PRAGMA table_info(TrendMin)").count(), 3u);
}

// Keys and numbers no run of the program writes: sites past the numbering, keys between the main
// site's range and the first site's, a site number that is no number, two keys of one number.
TEST(TrendSites, AHostileFileCostsNoHugeBuffersAndMixesNoSites) {
  tTempDir dir;
  const auto file = dir / "Trend.dat";
  writeOlderFile(file.string());
  const std::vector<int64_t> keys{std::numeric_limits<int64_t>::max(),
                                  (int64_t{kMaxTrendSite} << 32) | 3,
                                  int64_t{1} << 62,
                                  (int64_t{1} << 32) - 1,  // between the ranges
                                  int64_t{std::numeric_limits<int32_t>::max()} + 1,
                                  std::numeric_limits<int64_t>::min(),
                                  -(int64_t{1} << 40),
                                  (int64_t{5} << 32) | 3,
                                  (int64_t{6} << 32) | 3};
  {
    tSqliteDb raw(file.string());
    // A TrendSite without its constraints.
    raw.exec("CREATE TABLE TrendSite (k TEXT, n)");
    raw.exec(
        "INSERT INTO TrendSite (k, n) VALUES ('east', 0), ('west', 1099511627776), ('north', 'x'), "
        "('a', 5), ('b', 5), ('south', -3), ('c', 6)");
    const std::vector<tTrendBucket> one{bucket(4242)};
    const std::vector<uint8_t> bytes = encodeBuckets(one);
    const std::string b(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (int64_t key : keys)
      raw.exec("INSERT INTO TrendMin (devid, t, b) VALUES (?1, ?2, ?3)", {key, kM + 1, b});
  }
  tTrendDb db(file.string());
  for (const char* key : {"east", "west", "north", "a", "b", "south"})
    EXPECT_EQ(db.findSite(key), std::nullopt) << key;
  EXPECT_EQ(db.findSite("c"), 6u);

  // The roll-up goes through every site's keys a slice at a time: a slice never spans more keys
  // than asked for, however far apart the keys are.
  std::vector<int64_t> starts;
  size_t written = 0;
  for (std::optional<int64_t> from = tTrendDb::kFirstDevice; from;
       from = db.rollUpSlice(kM, *from, 16, &written)) {
    starts.push_back(*from);
    ASSERT_LT(starts.size(), 100u);
  }
  EXPECT_EQ(written, 1u) << "site 6, which the file numbers; nothing of keys no site has";
  EXPECT_EQ(db.readHours(6, 3, kM, kM + 60).size(), 1u);
  tSqliteDb raw(file.string());
  std::vector<int64_t> left;
  for (tDbResult r = raw.query("SELECT devid FROM TrendMin WHERE t = ?1 ORDER BY devid", {kM + 1}); !r.eof();
       r.next())
    left.push_back(r.fieldAsInteger("devid"));
  std::vector<int64_t> notRolled = keys;
  std::erase(notRolled, (int64_t{6} << 32) | 3);
  std::sort(notRolled.begin(), notRolled.end());
  EXPECT_EQ(left, notRolled) << "left in TrendMin as they were";

  // A key whose row is no numbering gets the smallest number not taken, and keeps it.
  EXPECT_EQ(db.addSite("east"), 1u);
  EXPECT_EQ(db.findSite("east"), 1u);
  EXPECT_EQ(db.addSite("south"), 2u);
  EXPECT_EQ(db.addSite("east"), 1u);

  // The recorder goes on writing into such a file, each site under its own number.
  tTrendRecorder rec(file, {}, [](const std::string&) {});
  const uint32_t north = rec.siteNumber("north");
  rec.fold(north, 3, 1, block(300), (kM + 2) * 60);
  rec.fold(3, 1, block(100), (kM + 2) * 60);
  ASSERT_TRUE(rec.flush(kM + 3)) << rec.problem();
  tTrendDb after(file.string());
  const std::optional<uint32_t> northInFile = after.findSite("north");
  ASSERT_EQ(northInFile, 3u);
  EXPECT_EQ(port1(after.readMinutes(*northInFile, 3, kM + 2, kM + 3)),
            (std::vector{std::make_tuple(kM + 2, uint16_t(300), uint16_t(300))}));
  EXPECT_EQ(port1(after.readMinutes(0, 3, kM + 2, kM + 3)),
            (std::vector{std::make_tuple(kM + 2, uint16_t(100), uint16_t(100))}));
  EXPECT_TRUE(after.readMinutes(5, 3, kM + 2, kM + 3).empty());
}

}  // namespace
