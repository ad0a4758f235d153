/*
 * Checks that power-alarm rules saved through saveNewRule and saveChangedRule come back unchanged
 * when the database is read again. Each test gets its own temporary folder holding a fresh
 * tClientDb file. stored() reads every rule back through initrules, in table order, so the tests
 * can compare rows against the rules they wrote.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tClientDb.h"
#include "tRuleStore.h"

namespace {

class RuleStore : public ::testing::Test {
 protected:
  RuleStore() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-store-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer it is given, so the writable data() of tmpl is
    // passed, and the folder it created becomes fdir.
    fdir = mkdtemp(tmpl.data());
    db = std::make_unique<tClientDb>((fdir / "SysDb.dat").string(), [] { return std::string("h"); });
  }
  ~RuleStore() override {
    // The database is closed before its folder is removed, so its file is not deleted while still
    // open.
    db.reset();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(fdir, ec);
  }
  std::vector<tboxpowalarm> stored() {
    std::vector<tboxpowalarm> rules;
    db->initrules(rules);
    return rules;
  }
  std::filesystem::path fdir;
  std::unique_ptr<tClientDb> db;
};

// Every one of the 96 settings distinct, so a column written into its neighbour shows.
tboxpowalarm distinctRule(int32_t devid, double base) {
  tboxpowalarm r;
  r.devid = devid;
  for (int i = 0; i < 16; ++i) {
    tpowalarm& a = r.fpowalarms[i];
    // Each port gets its own band of ten. For example, base 100 and port 3 (i = 2) give b = 120
    // and settings {120.5, 121, 122.25, 123, 124.125, 125}.
    const double b = base + i * 10;
    a = {b + 0.5, b + 1, b + 2.25, b + 3, b + 4.125, b + 5};
  }
  return r;
}

void expectSameSettings(const tboxpowalarm& a, const tboxpowalarm& b) {
  for (int i = 0; i < 16; ++i) {
    const tpowalarm& x = a.fpowalarms[i];
    const tpowalarm& y = b.fpowalarms[i];
    EXPECT_EQ(std::tuple(x.alarm_power_Current, x.alarm_power_Voltage, x.alarm_power_Power,
                         x.alarm_power_Current_v, x.alarm_power_Voltage_v, x.alarm_power_Power_v),
              std::tuple(y.alarm_power_Current, y.alarm_power_Voltage, y.alarm_power_Power,
                         y.alarm_power_Current_v, y.alarm_power_Voltage_v, y.alarm_power_Power_v))
        << "port " << i + 1;
  }
}

TEST_F(RuleStore, NewRuleIsWrittenWhole) {
  // A row with Id 7 already exists, so the new rule is expected to take 8, one past it.
  db->execsql("insert into LOGrule (Id, devid) values (7, 1)");
  tboxpowalarm rule = distinctRule(12, 100);
  EXPECT_EQ(saveNewRule(*db, rule), 8);
  EXPECT_EQ(rule.id, 8);
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].id, 8);
  EXPECT_EQ(rows[1].devid, 12);
  expectSameSettings(rows[1], rule);
}

TEST_F(RuleStore, ChangedRuleRewritesOnlyItsRow) {
  tboxpowalarm first = distinctRule(1, 0);
  tboxpowalarm second = distinctRule(2, 1000);
  saveNewRule(*db, first);
  saveNewRule(*db, second);
  // On an empty table the two saves are expected to get ids 1 and 2, in save order.
  ASSERT_EQ(std::pair(first.id, second.id), std::pair(1, 2));
  first.fpowalarms[0].alarm_power_Current = 12.5;  // a fraction stays a fraction in an INTEGER column
  first.fpowalarms[15].alarm_power_Power_v = 3.75;
  first.devid = 99;  // not part of the rewrite
  saveChangedRule(*db, first);
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  // devid stays 1 on disk even though first.devid became 99, because saveChangedRule rewrites only
  // the settings.
  EXPECT_EQ(rows[0].devid, 1);
  expectSameSettings(rows[0], first);
  expectSameSettings(rows[1], second);
}

}  // namespace
