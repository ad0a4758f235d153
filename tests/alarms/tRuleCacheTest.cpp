#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tClientDb.h"
#include "tRuleCache.h"

namespace {

class RuleCache : public ::testing::Test {
 protected:
  RuleCache() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-rules-XXXXXX").string();
    fdir = mkdtemp(tmpl.data());
    db = std::make_unique<tClientDb>((fdir / "SysDb.dat").string(), [] { return std::string("h"); });
  }
  ~RuleCache() override {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(fdir, ec);
  }
  std::filesystem::path fdir;
  std::unique_ptr<tClientDb> db;
  tRuleCache cache;
};

TEST_F(RuleCache, EmptyTableLeavesTheCacheAsItIs) {
  cache.insertrule()->devid = 9;
  cache.loadrules(*db);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.getrule(9), &cache.at(0));
  EXPECT_EQ(cache.getrule(10), nullptr);
}

TEST_F(RuleCache, LoadingDerivesLimitsAndLastRowOfADeviceWins) {
  db->execsql(
      "insert into LOGrule (Id, devid, curvlaue_1, curpre_1, powvlaue_16, powpre_16) values (5, 7, 100, 20, "
      "2, 10)");
  db->execsql("insert into LOGrule (Id, devid, curvlaue_1, curpre_1) values (3, 7, 50, 10)");
  db->execsql("insert into LOGrule (Id, devid) values (4, 8)");
  cache.insertrule()->devid = 7;  // replaced by the loaded rows
  cache.loadrules(*db);
  ASSERT_EQ(cache.size(), 3u);
  const pboxpowalarms rule = cache.getrule(7);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->id, 5) << "two rows for one device bind the higher Id";
  EXPECT_EQ(rule->fpowalarms[0].alarm_power_Current_v, 100.0);
  EXPECT_EQ(rule->fpowalarmsx[0].alarm_power_Current_v, (20.0 / 100 + 1) * (100.0 * 1000 / 122.07));
  EXPECT_EQ(rule->fpowalarmsx[15].alarm_power_Power_v, (10.0 / 100 + 1) * (2 * 1000000000 / 122.07 / 5.835));
  for (size_t i = 0; i < cache.size(); ++i) {
    const tboxpowalarm& e = cache.at(i);
    EXPECT_EQ(e.alarmstatus_C, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(e.alarmstatus_V, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(e.alarmstatus_P, (std::array<uint8_t, 16>{}));
  }
  EXPECT_EQ(cache.at(0).id, 3);
}

TEST_F(RuleCache, EntriesKeepTheirPlaceWhileOthersComeAndGo) {
  const pboxpowalarms mine = cache.insertrule();
  mine->devid = 1;
  mine->id = 1;
  mine->alarmstatus_C[3] = 1;
  for (int i = 2; i < 100; ++i) {
    const pboxpowalarms other = cache.insertrule();
    EXPECT_EQ(other->devid, 0);
    EXPECT_EQ(other->fpowalarms[15].alarm_power_Power_v, 0.0);
    other->devid = i;
    other->id = i;
  }
  for (int i = 2; i < 100; i += 2) cache.deleterule(*db, i);
  EXPECT_EQ(cache.getrule(1), mine);
  EXPECT_EQ(mine->alarmstatus_C[3], 1);
  EXPECT_EQ(cache.size(), 50u);
}

TEST_F(RuleCache, DeleteRunsTheStatementFirst) {
  db->execsql("insert into LOGrule (Id, devid) values (1, 7)");
  db->execsql("insert into LOGrule (Id, devid) values (2, 8)");
  cache.loadrules(*db);
  cache.deleterule(*db, 42);  // no such entry: the cache stays
  EXPECT_EQ(cache.size(), 2u);
  cache.deleterule(*db, 1);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.getrule(7), nullptr);
  EXPECT_EQ(db->getcountbytable("LOGrule"), 1);

  db->execsql("drop table LOGrule");
  EXPECT_THROW(cache.deleterule(*db, 2), tDbError);
  EXPECT_NE(cache.getrule(8), nullptr) << "a failed delete leaves the cache as it was";
}

TEST_F(RuleCache, DeleteRemovesTheFirstEntryWithThatId) {
  const pboxpowalarms a = cache.insertrule();
  const pboxpowalarms b = cache.insertrule();
  a->devid = 1;
  b->devid = 2;  // both unsaved: id 0
  cache.deleterule(*db, 0);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(&cache.at(0), b);
}

}  // namespace
