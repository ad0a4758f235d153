/*
 * Tests tRuleCache against a tClientDb whose file lives in a fresh temporary directory for each
 * test. Rules are loaded from the LOGrule table, and loading derives limits and resets status.
 * Lookup by devid returns the last entry for that device. Loaded rules with equal values share
 * their settings and limit tables without a write to one showing in another. Deletes run the table
 * statement before removing the entry, and entries keep their addresses while others are added and
 * removed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Notification.h"
#include "PowerUnits.h"
#include "tClientDb.h"
#include "tPowerAlarmEval.h"
#include "tRuleCache.h"
#include "tRuleStore.h"

namespace {

class RuleCache : public ::testing::Test {
 protected:
  RuleCache() {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer from data();
    // each test gets its own directory.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-rules-XXXXXX").string();
    fdir = mkdtemp(tmpl.data());
    db = std::make_unique<tClientDb>((fdir / "SysDb.dat").string(), [] { return std::string("h"); });
  }
  ~RuleCache() override {
    // The database is released before its directory is removed, so its file is closed first.
    db.reset();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(fdir, ec);
  }
  std::filesystem::path fdir;
  std::unique_ptr<tClientDb> db;
  tRuleCache cache;
};

TEST_F(RuleCache, EmptyTableLeavesTheCacheAsItIs) {
  cache.insertrule()->devid = 9;
  // The table is empty, so loading keeps the entry inserted by hand.
  cache.loadrules(*db);
  ASSERT_EQ(cache.size(), 1u);
  // getrule returns the address of the stored entry itself, not a copy.
  EXPECT_EQ(cache.getrule(9), &cache.at(0));
  EXPECT_EQ(cache.getrule(10), nullptr);
}

TEST_F(RuleCache, LoadingDerivesLimitsAndLastRowOfADeviceWins) {
  // Column names are the table's as they stand. Device 7 gets rows with Id 5 and then Id 3, so
  // insertion order and Id order disagree.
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
  // Entries follow Id order, as at(0) having Id 3 shows, and lookup takes the last entry of a
  // device. That gives Id 5 even though its row was inserted first.
  EXPECT_EQ(rule->id, 5) << "two rows for one device bind the higher Id";
  EXPECT_EQ(rule->fpowalarms[0].alarm_power_Current_v, 100.0);
  EXPECT_EQ(rule->fpowalarmsx[0].alarm_power_Current_v, 983.0425165888424);  // 100 mA + 20 %
  EXPECT_EQ(rule->fpowalarmsx[0].alarm_power_Current_vx, 655.361677725895);
  EXPECT_EQ(rule->fpowalarmsx[15].alarm_power_Power_v, 3088679.715074913);  // 2 W + 10 %
  EXPECT_EQ(rule->fpowalarmsx[15].alarm_power_Power_vx, 2527101.585061292);
  for (size_t i = 0; i < cache.size(); ++i) {
    const tboxpowalarm& e = cache.at(i);
    // Loading starts every entry with all status bytes at 0.
    EXPECT_EQ(e.alarmstatus_C, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(e.alarmstatus_V, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(e.alarmstatus_P, (std::array<uint8_t, 16>{}));
  }
  EXPECT_EQ(cache.at(0).id, 3);
}

// A fleet configured alike holds its settings and limits once: loaded rules of the same values share
// their tables, rules of other values do not, and writing into one loaded rule changes no other.
TEST_F(RuleCache, LoadedRulesOfTheSameValuesShareTheirTables) {
  // ?1 is bound to the devid, giving three rules with identical values. The fourth differs only in
  // its nominal current, 351.
  for (int devid : {1, 2, 3})
    db->execsql(
        "insert into LOGrule (devid, curvlaue_1, curpre_1, volvlaue_4, volpre_4) values (?1, 350, 60, 51, "
        "10)",
        {int64_t{devid}});
  db->execsql(
      "insert into LOGrule (devid, curvlaue_1, curpre_1, volvlaue_4, volpre_4) values (4, 351, 60, 51, 10)");
  cache.loadrules(*db);
  ASSERT_EQ(cache.size(), 4u);
  const tboxpowalarm &a = *cache.getrule(1), &b = *cache.getrule(2), &other = *cache.getrule(4);
  EXPECT_TRUE(a.fpowalarms.sharesWith(b.fpowalarms));
  EXPECT_TRUE(a.fpowalarmsx.sharesWith(b.fpowalarmsx));
  EXPECT_FALSE(a.fpowalarms.sharesWith(other.fpowalarms));
  EXPECT_FALSE(a.fpowalarmsx.sharesWith(other.fpowalarmsx));
  // Settings are held up to the last port set; volvlaue_4 makes that 4.
  EXPECT_EQ(a.fpowalarms.stored(), 4u);

  tboxpowalarm& c = *cache.getrule(3);
  // A write through the non-const accessor on c; a and b share those tables and must still read
  // 350 afterwards.
  c.fpowalarms[0].alarm_power_Current_v = 400;  // as the editor writes a port
  // Reading the settings through as_const keeps the only writes on c to the ones this step
  // intends.
  deriveLimits(std::as_const(c.fpowalarms)[0], c.fpowalarmsx[0]);
  tpowalarmx limits350{}, limits400{};
  deriveLimits(tpowalarm{60, 0, 0, 350, 0, 0}, limits350);
  deriveLimits(tpowalarm{60, 0, 0, 400, 0, 0}, limits400);
  // The two derivations must differ, or the checks below could not tell c's new limits from a's.
  ASSERT_NE(limits350.alarm_power_Current_v, limits400.alarm_power_Current_v);
  for (const tboxpowalarm* r : {&a, &b}) {
    EXPECT_EQ(std::as_const(r->fpowalarms)[0].alarm_power_Current_v, 350);
    EXPECT_EQ(std::as_const(r->fpowalarmsx)[0].alarm_power_Current_v, limits350.alarm_power_Current_v);
  }
  EXPECT_EQ(std::as_const(c.fpowalarmsx)[0].alarm_power_Current_v, limits400.alarm_power_Current_v);
  // Port 4's voltage limit, untouched on c, must still equal a's after the write.
  EXPECT_EQ(std::as_const(c.fpowalarmsx)[3].alarm_power_Voltage_v,
            std::as_const(a.fpowalarmsx)[3].alarm_power_Voltage_v);
}

// A loaded rule holds its settings up to the last port set; each port type must still have its last
// port (16, 10, 4; the video type has 4) evaluated, and a changed rule written back keeps every column.
TEST_F(RuleCache, LoadedRulesReachTheLastPortOfTheirPortType) {
  struct Case {
    int32_t devid;
    int porttype;
    int ports;
    std::vector<int> portsSet;
  };
  const std::vector<Case> cases{
      {1, 1, 16, {1, 2, 15, 16}}, {2, 8, 10, {1, 9, 10}}, {3, 3, 4, {1, 4}},
      {4, 7, 4, {1, 4}},          {5, 8, 10, {10}},  // only the last port of a ten-port chassis
      {6, 3, 4, {4, 16}},                            // a port past the type's: kept, never evaluated
  };
  for (const Case& c : cases) {
    std::string cols = "insert into LOGrule (devid", vals = ") values (" + std::to_string(c.devid);
    for (int p : c.portsSet) {
      cols += ", curvlaue_" + std::to_string(p) + ", curpre_" + std::to_string(p);
      // Each port gets its own tolerance, 10 + p, so every port can be recognised after loading
      // and after the round trip.
      vals += ", 122.07, " + std::to_string(10 + p);  // 1000 counts, a tolerance per port
    }
    db->execsql(cols + vals + ")");
  }
  cache.loadrules(*db);
  for (const Case& c : cases) {
    const pboxpowalarms rule = cache.getrule(c.devid);
    ASSERT_NE(rule, nullptr);
    const tboxpowalarm& view = *rule;
    for (int p = 1; p <= 16; ++p) {
      const bool set = std::find(c.portsSet.begin(), c.portsSet.end(), p) != c.portsSet.end();
      // Ports not set read 0, both those below the stored length and those past it.
      EXPECT_EQ(view.fpowalarms[size_t(p - 1)].alarm_power_Current, set ? 10 + p : 0)
          << "devid " << c.devid << " port " << p;
    }
    MSG_EOC_CURRENT_VOLTAGE_t block;
    block.Port_Current.fill(2000);  // out of every band
    std::vector<int32_t> raised;
    evalPowerAlarm(
        *rule, block, c.porttype, [](tenvettype, int64_t, int32_t) { return true; },
        [&](uint16_t code, int32_t port) {
          if (code == NTF_POW_C_ALARM) raised.push_back(port);
        });
    std::vector<int32_t> expected;
    for (int p : c.portsSet)
      if (p <= c.ports) expected.push_back(p);
    EXPECT_EQ(raised, expected) << "devid " << c.devid;
  }

  // Written back after a change and loaded again: every column as it was, the change included.
  pboxpowalarms rule = cache.getrule(6);
  // One setting is changed, and the reload checks that saveChangedRule also kept every other
  // column.
  rule->fpowalarms[0].alarm_power_Voltage = 7.5;
  saveChangedRule(*db, *rule);
  // A new cache reads the values back from the table rather than from memory.
  tRuleCache again;
  again.loadrules(*db);
  const tboxpowalarm& back = *again.getrule(6);
  EXPECT_EQ(back.fpowalarms[0].alarm_power_Voltage, 7.5);
  EXPECT_EQ(back.fpowalarms[3].alarm_power_Current, 14);
  EXPECT_EQ(back.fpowalarms[15].alarm_power_Current, 26);
  EXPECT_EQ(back.fpowalarms[15].alarm_power_Current_v, 122.07);
  // Port 15 was never set on device 6, so it loads as 0.
  EXPECT_EQ(back.fpowalarms[14].alarm_power_Current, 0);
}

TEST_F(RuleCache, EntriesKeepTheirPlaceWhileOthersComeAndGo) {
  // This pointer must still reach the same entry after 98 inserts and 49 deletes.
  const pboxpowalarms mine = cache.insertrule();
  mine->devid = 1;
  mine->id = 1;
  mine->alarmstatus_C[3] = 1;
  for (int i = 2; i < 100; ++i) {
    const pboxpowalarms other = cache.insertrule();
    // New entries start zeroed, including the last port's limits.
    EXPECT_EQ(other->devid, 0);
    EXPECT_EQ(other->fpowalarms[15].alarm_power_Power_v, 0.0);
    other->devid = i;
    other->id = i;
  }
  // This removes the even ids 2 to 98, 49 entries in all, which leaves 50.
  for (int i = 2; i < 100; i += 2) cache.deleterule(*db, i);
  EXPECT_EQ(cache.getrule(1), mine);
  EXPECT_EQ(mine->alarmstatus_C[3], 1);
  EXPECT_EQ(cache.size(), 50u);
}

TEST_F(RuleCache, DeleteRunsTheStatementFirst) {
  db->execsql("insert into LOGrule (Id, devid) values (1, 7)");
  db->execsql("insert into LOGrule (Id, devid) values (2, 8)");
  cache.loadrules(*db);
  // No entry has id 42, so the cache is left as it is.
  cache.deleterule(*db, 42);  // no such entry: the cache stays
  EXPECT_EQ(cache.size(), 2u);
  cache.deleterule(*db, 1);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.getrule(7), nullptr);
  // The row with Id 1 is gone from the table as well.
  EXPECT_EQ(db->getcountbytable("LOGrule"), 1);

  db->execsql("drop table LOGrule");
  // With the table dropped, the statement throws before anything is removed from the cache.
  EXPECT_THROW(cache.deleterule(*db, 2), tDbError);
  EXPECT_NE(cache.getrule(8), nullptr) << "a failed delete leaves the cache as it was";
}

// Unsaved entries of several devices all carry id 0: deleting one of them must never touch another.
TEST_F(RuleCache, DeletingByIdZeroTouchesNoEntryAndNoRow) {
  db->execsql("insert into LOGrule (Id, devid) values (1, 9)");
  cache.loadrules(*db);
  const pboxpowalarms a = cache.insertrule();
  const pboxpowalarms b = cache.insertrule();
  a->devid = 1;
  b->devid = 2;
  db->execsql("drop table LOGrule");  // any statement would now fail
  // Id 0 runs no statement, since any statement would throw now, and removes neither unsaved
  // entry.
  EXPECT_NO_THROW(cache.deleterule(*db, 0));
  ASSERT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.getrule(1), a);
  EXPECT_EQ(cache.getrule(2), b);
}

TEST_F(RuleCache, DeletingAnEntryRemovesExactlyThatEntry) {
  db->execsql("insert into LOGrule (Id, devid) values (4, 8)");
  cache.loadrules(*db);
  const pboxpowalarms saved = cache.getrule(8);
  const pboxpowalarms a = cache.insertrule();
  const pboxpowalarms b = cache.insertrule();
  a->devid = 1;
  b->devid = 2;  // a and b unsaved: id 0, no row
  struct Step {
    pboxpowalarms entry;
    std::vector<int32_t> devidsLeft;
    int64_t rowsLeft;
  };
  // Each step gives the entry to remove, then the devids left in order and the rows left. Only the
  // saved entry owns a row.
  const Step steps[] = {{b, {8, 1}, 1}, {saved, {1}, 0}, {a, {}, 0}};
  for (const Step& s : steps) {
    cache.deleterule(*db, s.entry);
    std::vector<int32_t> left;
    for (size_t i = 0; i < cache.size(); ++i) left.push_back(cache.at(i).devid);
    EXPECT_EQ(left, s.devidsLeft);
    EXPECT_EQ(db->getcountbytable("LOGrule"), s.rowsLeft);
  }
}

TEST_F(RuleCache, AFailedRowDeleteKeepsTheEntry) {
  db->execsql("insert into LOGrule (Id, devid) values (4, 8)");
  cache.loadrules(*db);
  const pboxpowalarms saved = cache.getrule(8);
  db->execsql("drop table LOGrule");
  // The failed statement leaves the entry at the same address.
  EXPECT_THROW(cache.deleterule(*db, saved), tDbError);
  EXPECT_EQ(cache.getrule(8), saved);
}

// The lookup by devid must always give what a scan for the last entry with that devid gives, while
// entries are appended, filled (with lookups between append and fill), deleted and rewritten.
TEST_F(RuleCache, LookupAgreesWithTheLastEntryOfEachDevice) {
  const tRuleCache& view = cache;  // reads through the const accessor leave the index alone
  auto expected = [&](int32_t devid) -> const tboxpowalarm* {
    const tboxpowalarm* found = nullptr;
    for (size_t i = 0; i < view.size(); ++i)
      if (view.at(i).devid == devid) found = &view.at(i);
    return found;
  };
  auto agree = [&](const char* step) {
    // Devids 0 to 6 include 0, held by entries not yet filled, and devids with no entry, which
    // must give nullptr.
    for (int32_t devid = 0; devid <= 6; ++devid)
      EXPECT_EQ(cache.getrule(devid), expected(devid)) << step << ", devid " << devid;
  };
  for (int32_t devid : {1, 2, 3, 2}) cache.insertrule()->devid = devid;
  agree("filled at once");
  // The new entry has devid 0 until filled. Lookups made in between must not keep it under 0 once
  // it is filled.
  const pboxpowalarms late = cache.insertrule();
  agree("appended, not filled");
  late->devid = 1;
  agree("filled after a lookup");
  const pboxpowalarms unfilled = cache.insertrule();
  unfilled->devid = 4;
  cache.insertrule()->devid = 4;
  agree("two entries of one device appended after a lookup");
  // Removes the entry in the middle by its address.
  cache.deleterule(*db, &cache.at(1));
  agree("an entry in the middle deleted");
  // Changes the devid through the non-const accessor; the lookup must follow the new value.
  cache.at(0).devid = 5;
  agree("an entry rewritten to another device");
  cache.deleterule(*db, late);
  agree("the last entry of a device deleted");
  // Loading replaces every entry. Devid 6 has rows with Id 1 and Id 3, so its lookup must give the
  // Id 3 entry.
  db->execsql("insert into LOGrule (Id, devid) values (1, 6), (2, 3), (3, 6)");
  cache.loadrules(*db);
  agree("loaded from the table");
}

}  // namespace
