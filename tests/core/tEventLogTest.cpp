/*
 * Exercises the SysLOG event log through tApp. addlog and addlogs write rows with consecutive Ids.
 * logclear trims at start-up by Id, and shrinkLog deletes the oldest rows in slices. A second
 * SQLite connection holding the write lock shows how each path meets a busy database: addlog
 * throws, the size guard only reports on stderr, and start finishes its work before throwing.
 */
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
  // faddr holds a 64-bit value and flevel the full 16-bit range; entpow_p is stored as event 24.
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
  // logclear deletes rows with Id below max Id minus logclear. With 12000 rows and 10000 that is
  // Id < 2000, keeping 2000..12000, i.e. 10001 rows. With 9999 rows the cut-off is negative and
  // nothing goes. With logclear 0 only the newest Id survives.
  const Case cases[] = {
      {12000, 10000, 2000, 12000, 10001},
      {9999, 10000, 1, 9999, 9999},
      {10000, 10000, 1, 10000, 10000},  // count equal to logclear: trims from Id 0, deleting nothing
      {5, 0, 5, 5, 1},
  };
  for (const Case& c : cases) {
    app.db().execsql("delete from SysLOG");
    fillLog(c.rows);
    app.sysrun().logclear = c.logclear;
    app.logclear();
    EXPECT_EQ(idRange(), std::pair(c.keptFrom, c.keptTo)) << c.rows << " rows, logclear " << c.logclear;
    EXPECT_EQ(app.logRowCount(), c.count) << c.rows << " rows, logclear " << c.logclear;
  }
}

TEST_F(EventLog, GapsInIdsKeepFewerRows) {
  fillLog(100);
  // Trimming goes by Id, not by count: 100 − 20 = 80 deletes Ids below 80, and with 80–89 already
  // gone only 90..100 (11 rows) remain.
  app.db().execsql("delete from SysLOG where Id between 80 and 89");
  app.sysrun().logclear = 20;
  app.logclear();
  EXPECT_EQ(idRange(), (std::pair<int64_t, int64_t>(90, 100)));
  EXPECT_EQ(app.logRowCount(), 11);
}

// The guard keeps the newest rows (the alarms of the last minutes), and the next event follows them.
TEST_F(EventLog, SizeGuardKeepsTheNewestRows) {
  fillLog(30);
  tLogTrimOptions slices;
  // With fixed slices of 4, the 20 surplus rows take five deletes, and onSlice is called once per
  // slice.
  slices.firstSlice = slices.maxSlice = 4;
  int sliceCount = 0;
  slices.onSlice = [&](int64_t) { ++sliceCount; };
  app.setLogTrimOptions(slices);
  app.shrinkLog(10);
  EXPECT_EQ(idRange(), (std::pair<int64_t, int64_t>(21, 30)));
  EXPECT_EQ(app.logRowCount(), 10);
  EXPECT_EQ(sliceCount, 5) << "20 rows, 4 at a time";
  app.addlog("x", 0, 0, entBoxOn, 0);
  // Ids are not reused after trimming: the next row takes 31.
  EXPECT_EQ(idRange(), (std::pair<int64_t, int64_t>(21, 31)));
}

TEST_F(EventLog, ABurstKeepsOrderIdsAndEachEventsTime) {
  app.addlog("first", 0, 0, entBoxOn, 0);
  const std::vector<tLogRow> burst = {
      {"10.0.0.1", 1, 2, entEoc, 1, tDateTime{2026, 2, 1, 8, 0, 0}},
      {"10.0.0.2", 3, 4, entEou, 0, tDateTime{2026, 2, 1, 8, 0, 1}},
  };
  // addlogs keeps the given order, takes the Ids following the existing rows, and stores each
  // row's own time rather than the write time.
  app.addlogs(burst);
  tDbResult r = app.db().query("select Id, fip, ftime from SysLOG where Id > 1 order by Id");
  ASSERT_EQ(r.count(), 2u);
  for (size_t i = 0; i < burst.size(); ++i, r.next()) {
    EXPECT_EQ(std::tuple(r.fieldAsInteger("Id"), r.fieldAsString("fip"), r.fieldAsString("ftime")),
              std::tuple(int64_t(2 + i), burst[i].fip, burst[i].ftime.text()));
  }
}

// Another program holds the write lock (a report tool in the middle of its own write).
class LockedLog : public EventLog {
 protected:
  // BEGIN IMMEDIATE on the second connection takes the write lock for the whole test; TearDown
  // releases it.
  void SetUp() override { other.exec("BEGIN IMMEDIATE"); }
  void TearDown() override { other.exec("ROLLBACK"); }
  // Three rows written while the other connection lets go of its lock for a moment.
  void fillLogUnlocked() {
    other.exec("ROLLBACK");
    fillLog(3);
    other.exec("BEGIN IMMEDIATE");
  }
  tSqliteDb other{(dir / "SysDb.dat").string()};
};

TEST_F(LockedLog, AddlogRaisesTheDatabaseError) {
  try {
    app.addlog("x", 0, 0, entBoxOn, 0);
    FAIL() << "written";
  } catch (const tDbError& e) {
    EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
  }
  const std::vector<tLogRow> burst(2, tLogRow{"y", 0, 0, entBoxOff, 0, tDateTime::now()});
  EXPECT_THROW(app.addlogs(burst), tDbError);
  other.exec("ROLLBACK");
  app.addlog("x", 0, 0, entBoxOn, 0);
  // Only the later row exists, so the failed burst wrote none of its two rows.
  EXPECT_EQ(app.logRowCount(), 1);
  other.exec("BEGIN IMMEDIATE");
}

TEST_F(LockedLog, TheWorkersSizeGuardNeverThrows) {
  fillLogUnlocked();
  testing::internal::CaptureStderr();
  // The size guard reports the lock on stderr instead of throwing, and deletes nothing.
  EXPECT_NO_THROW(app.shrinkLog(1));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("database is locked"), std::string::npos) << report;
  other.exec("ROLLBACK");
  EXPECT_EQ(app.logRowCount(), 3) << "nothing was deleted";
  other.exec("BEGIN IMMEDIATE");
}

TEST_F(LockedLog, StartRunsToItsEndAndThenReportsTheFailure) {
  fillLogUnlocked();
  app.sysrun().logclear = 0;  // trimming has work to do, and cannot do it
  testing::internal::CaptureStderr();
  try {
    // start finishes, leaving the application active and the shutdown event clear, and only then
    // throws the trimming error.
    app.start();
    ADD_FAILURE() << "the failed trimming went unreported";
  } catch (const tDbError& e) {
    EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(app.active());
  EXPECT_FALSE(app.shutdownEvent().isSet());
}

}  // namespace
