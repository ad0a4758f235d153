/*
 * Tests for an audit trail kept in a SysAudit table of the client database. Each case opens a
 * tClientDb in a fresh temporary directory, builds a tAuditTrail over it, and checks what write
 * leaves in the table and what read and users return. The fixture's clock lets a test choose each
 * row's time by setting now before it writes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tAuditTrail.h"
#include "tClientDb.h"

namespace fs = std::filesystem;

namespace {

class AuditTrail : public ::testing::Test {
 protected:
  AuditTrail() {
    std::string tmpl = (fs::temp_directory_path() / "tarvelion-audit-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  ~AuditTrail() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path() const { return (dir / "SysDb.dat").string(); }
  static std::string seed() { return "$argon2id$seed"; }
  // The lambda captures this and reads now on every call, not once when the clock is made, so
  // changing now between writes gives each row its own time.
  tAuditTrail::Clock clock() {
    return [this] { return now; };
  }

  fs::path dir;
  tDateTime now{2026, 3, 14, 9, 30, 0};
};

TEST_F(AuditTrail, AnOlderFileGainsTheTableAndKeepsItsRows) {
  {
    tClientDb db(path(), seed);
    db.execsql(
        "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values (1,'10.0.0.1',0,0,1,0,'x')");
    ASSERT_EQ(db.query("select name from sqlite_master where name='SysAudit'").count(), 0u);
  }
  tClientDb db(path(), seed);
  tAuditTrail trail(db);
  EXPECT_EQ(db.query("select name from sqlite_master where type='table' and name='SysAudit'").count(), 1u);
  EXPECT_EQ(db.query("pragma table_info(SysAudit)").count(), 7u) << "six columns and fsite";
  EXPECT_EQ(db.getcountbytable("SysLOG"), 1);
  // A second start finds the table and leaves its rows alone.
  trail.write("admin", "Login", "admin");
  tAuditTrail again(db);
  EXPECT_EQ(db.query("select * from SysAudit").count(), 1u);
}

TEST_F(AuditTrail, WritesOneRowWithBoundTexts) {
  tClientDb db(path(), seed);
  tAuditTrail trail(db, clock());
  // The apostrophes in the user and details must come back unchanged, which text spliced into the
  // SQL between quotes would not allow.
  ASSERT_TRUE(
      trail.write("o'brien", "Acknowledge", "Rack 1 (10.0.0.7)", "POW 5 no signal; comment: it's 'known'"));
  tDbResult r = db.query("select * from SysAudit");
  ASSERT_EQ(r.count(), 1u);
  EXPECT_EQ(r.fieldAsString("ftime"), "2026-03-14 09:30:00");
  EXPECT_EQ(r.fieldAsString("fuser"), "o'brien");
  EXPECT_EQ(r.fieldAsString("faction"), "Acknowledge");
  EXPECT_EQ(r.fieldAsString("fobject"), "Rack 1 (10.0.0.7)");
  EXPECT_EQ(r.fieldAsString("fdetails"), "POW 5 no signal; comment: it's 'known'");
}

TEST_F(AuditTrail, MidnightIsStoredWithItsTime) {
  tClientDb db(path(), seed);
  now = {2026, 3, 15, 0, 0, 0};
  tAuditTrail trail(db, clock());
  trail.write("admin", "Logout", "admin");
  EXPECT_EQ(db.query("select ftime from SysAudit").fieldAsString("ftime"), "2026-03-15 00:00:00");
  EXPECT_EQ(trail.read({2026, 3, 15}, {2026, 3, 15}).size(), 1u);
  EXPECT_TRUE(trail.read({2026, 3, 14}, {2026, 3, 14}).empty());
}

TEST_F(AuditTrail, ReadsADayRangeInclusiveAndByUser) {
  tClientDb db(path(), seed);
  tAuditTrail trail(db, clock());
  struct {
    tDateTime at;
    const char* user;
    const char* action;
  } const rows[] = {
      {{2026, 3, 13, 23, 59, 59}, "admin", "before"},
      {{2026, 3, 14, 0, 0, 1}, "op", "first"},
      {{2026, 3, 15, 23, 59, 59}, "admin", "last"},
      {{2026, 3, 16, 0, 0, 0}, "op", "after"},
  };
  for (const auto& r : rows) {
    now = r.at;
    trail.write(r.user, r.action, "x");
  }
  // Each row is one second either side of a day boundary, so both end days count whole: 13th
  // 23:59:59 and 16th 00:00:00 fall out, while 14th 00:00:01 and 15th 23:59:59 stay, in write
  // order.
  const auto inRange = trail.read({2026, 3, 14}, {2026, 3, 15});
  ASSERT_EQ(inRange.size(), 2u);
  EXPECT_EQ(inRange[0].action, "first");
  EXPECT_EQ(inRange[0].time, (tDateTime{2026, 3, 14, 0, 0, 1}));
  EXPECT_EQ(inRange[1].action, "last");
  const auto ops = trail.read({2026, 3, 13}, {2026, 3, 16}, "op");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].action, "first");
  EXPECT_EQ(ops[1].action, "after");
  // Each name appears once, sorted, even though each user wrote twice.
  EXPECT_EQ(trail.users(), (std::vector<std::string>{"admin", "op"}));
}

TEST_F(AuditTrail, AFailedWriteIsReportedNotThrown) {
  tClientDb db(path(), seed);
  tAuditTrail trail(db, clock());
  // With SysAudit gone the insert has no table to go to; write must return false and not let an
  // exception escape.
  db.execsql("DROP TABLE SysAudit");
  EXPECT_FALSE(trail.write("admin", "Login", "admin"));
}

}  // namespace
