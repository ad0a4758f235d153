#include <gtest/gtest.h>

#include "EventKinds.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"

namespace {

class EventLog : public ::testing::Test {
 protected:
  tTempDir dir;
  tApp app{dir.path()};

  // Rows with Id 1..n in one statement, so a big log is quick to build.
  void fillLog(int64_t n) {
    app.db().execsql(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<?1) "
        "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) SELECT x,'10.0.0.1',0,0,1,0,'2026-01-01' "
        "FROM c",
        {n});
  }
  std::pair<int64_t, int64_t> idRange() {
    tDbResult r = app.db().query("select min(Id) as lo, max(Id) as hi from SysLOG");
    return {r.fieldAsInteger("lo"), r.fieldAsInteger("hi")};
  }
};

TEST_F(EventLog, RowsCarryTheirColumnsAndConsecutiveIds) {
  app.addlog("admin", 0, 0, entLogin, 0);
  app.addlog("10.0.0.7", 7630500000000, 16, entpow_p, 65535);  // a power far above 32 bits of picowatts
  tDbResult r = app.db().query("select * from SysLOG order by Id");
  ASSERT_EQ(r.count(), 2u);
  EXPECT_EQ(r.fieldAsInteger("Id"), 1);
  EXPECT_EQ(r.fieldAsString("fip"), "admin");
  r.next();
  EXPECT_EQ(r.fieldAsInteger("Id"), 2);
  EXPECT_EQ(r.fieldAsInteger("faddr"), 7630500000000);
  EXPECT_EQ(r.fieldAsInteger("fport"), 16);
  EXPECT_EQ(r.fieldAsInteger("fevent"), 24);
  EXPECT_EQ(r.fieldAsInteger("flevel"), 65535);
  const auto stamped = tDateTime::parse(r.fieldAsString("ftime"));
  ASSERT_TRUE(stamped.has_value()) << r.fieldAsString("ftime");
  EXPECT_LE(*stamped, tDateTime::now());
  EXPECT_EQ(app.logRowCount(), 2);
}

TEST_F(EventLog, StartUpTrimming) {
  struct Case {
    int64_t rows;
    int32_t logclear;
    int64_t keptFrom, keptTo, count;
  };
  const Case cases[] = {
      {12000, 10000, 2000, 12000, 10001},
      {9999, 10000, 1, 9999, 9999},
      {10000, 10000, 1, 10000, 10000},  // count equal to logclear: trims from Id 0, deleting nothing
      {5, 0, 5, 5, 1},
  };
  for (const Case& c : cases) {
    app.clearLog();
    fillLog(c.rows);
    app.sysrun().logclear = c.logclear;
    app.logclear();
    EXPECT_EQ(idRange(), std::pair(c.keptFrom, c.keptTo)) << c.rows << " rows, logclear " << c.logclear;
    EXPECT_EQ(app.logRowCount(), c.count) << c.rows << " rows, logclear " << c.logclear;
  }
}

TEST_F(EventLog, GapsInIdsKeepFewerRows) {
  fillLog(100);
  app.db().execsql("delete from SysLOG where Id between 80 and 89");
  app.sysrun().logclear = 20;
  app.logclear();
  EXPECT_EQ(idRange(), (std::pair<int64_t, int64_t>(90, 100)));
  EXPECT_EQ(app.logRowCount(), 11);
}

TEST_F(EventLog, SizeGuardEmptiesTheLog) {
  fillLog(30);
  app.clearLog();
  EXPECT_EQ(app.logRowCount(), 0);
  app.addlog("x", 0, 0, entBoxOn, 0);
  EXPECT_EQ(idRange(), (std::pair<int64_t, int64_t>(1, 1)));
}

}  // namespace
