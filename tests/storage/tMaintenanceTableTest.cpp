/*
 * Tests tMaintenanceTable against SysDb.dat in a fresh temporary directory: constructing it on a
 * file without the table creates the table and keeps the other rows, rows keep their ids and
 * fields through closing and reopening, updates and removals report whether a row was found, and
 * address lists join and split into the same entries. Tests open tClientDb in inner scopes so that
 * closing the file is part of each check.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tClientDb.h"
#include "tMaintenanceTable.h"

namespace fs = std::filesystem;

namespace {

class MaintenanceTable : public ::testing::Test {
 protected:
  MaintenanceTable() {
    std::string tmpl = (fs::temp_directory_path() / "tarvelion-maint-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  ~MaintenanceTable() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path() const { return (dir / "SysDb.dat").string(); }
  static std::string seed() { return "$argon2id$seed"; }

  static tMaintenanceRow sample() {
    tMaintenanceRow r;
    // The apostrophe makes the round trip cover text that needs quoting in SQL.
    r.reason = "fibre works at O'Neill's site";
    r.kind = 2;
    r.start = "2026-03-01 22:00";
    r.minutes = 240;
    r.weekdays = 0b1001;
    r.addresses = {"10.0.0.1", "10.0.0.2"};
    return r;
  }

  fs::path dir;
};

TEST_F(MaintenanceTable, AnOlderFileGainsTheTableAndKeepsItsRows) {
  {
    // The first open creates the file; no MaintenanceWindow table exists until a tMaintenanceTable
    // is built.
    tClientDb db(path(), seed);
    db.execsql(
        "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values (1,'10.0.0.1',0,0,1,0,'x')");
    ASSERT_EQ(db.query("select name from sqlite_master where name='MaintenanceWindow'").count(), 0u);
  }
  tClientDb db(path(), seed);
  tMaintenanceTable table(db);
  EXPECT_EQ(
      db.query("select name from sqlite_master where type='table' and name='MaintenanceWindow'").count(), 1u);
  EXPECT_EQ(db.getcountbytable("SysLOG"), 1);
  EXPECT_TRUE(table.all().empty());
  // A second start finds the table and leaves its rows alone.
  table.insert(sample());
  tMaintenanceTable again(db);
  EXPECT_EQ(again.all().size(), 1u);
}

TEST_F(MaintenanceTable, RowsRoundTripThroughTheFile) {
  tMaintenanceRow first = sample();
  tMaintenanceRow second = sample();
  second.kind = 0;
  second.reason = "card swap";
  second.addresses = {"10.0.0.9"};
  {
    tClientDb db(path(), seed);
    tMaintenanceTable table(db);
    first.id = table.insert(first);
    second.id = table.insert(second);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(second.id, 2);
  }
  tClientDb db(path(), seed);
  tMaintenanceTable table(db);
  // Equality includes the ids returned by insert, so both the ids and the fields must be read back
  // as written.
  EXPECT_EQ(table.all(), (std::vector<tMaintenanceRow>{first, second}));

  second.minutes = 30;
  second.addresses = {"10.0.0.9", "10.0.0.10"};
  EXPECT_TRUE(table.update(second));
  EXPECT_TRUE(table.remove(first.id));
  EXPECT_EQ(table.all(), (std::vector<tMaintenanceRow>{second}));
  // Removing or updating a row that no longer exists returns false instead of throwing.
  EXPECT_FALSE(table.remove(first.id));
  EXPECT_FALSE(table.update(first));
  // New ids follow the largest one left.
  EXPECT_EQ(table.insert(sample()), 3);
}

TEST_F(MaintenanceTable, AddressListsSplitAsTheyWereJoined) {
  const std::vector<std::string> list{"10.0.0.1", "", "192.168.100.200"};
  // Empty entries are dropped when joining, and empty pieces are dropped when splitting, so the
  // result has no ",," and no trailing comma.
  EXPECT_EQ(tMaintenanceTable::joinAddresses(list), "10.0.0.1,192.168.100.200");
  EXPECT_EQ(tMaintenanceTable::splitAddresses("10.0.0.1,,192.168.100.200,"),
            (std::vector<std::string>{"10.0.0.1", "192.168.100.200"}));
  EXPECT_TRUE(tMaintenanceTable::splitAddresses("").empty());
}

}  // namespace
