#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tClientDb.h"

namespace fs = std::filesystem;

namespace {

class tTempDir {
 public:
  tTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tarvelion-db-XXXXXX").string();
    fpath = mkdtemp(tmpl.data());
  }
  ~tTempDir() {
    std::error_code ec;
    fs::remove_all(fpath, ec);
  }
  fs::path operator/(const char* name) const { return fpath / name; }

 private:
  fs::path fpath;
};

std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string seedHash() {
  return "$argon2id$seed";
}

class ClientDb : public ::testing::Test {
 protected:
  tTempDir dir;
  std::string path = (dir / "SysDb.dat").string();
};

TEST_F(ClientDb, FirstStartCreatesTablesAndSeeds) {
  tClientDb db(path, seedHash);
  for (const char* t : {"SysTb", "SysDEV", "SysUser", "SysLOG", "LOGrule"}) {
    EXPECT_EQ(
        db.query("select name from sqlite_master where type='table' and name=?1", {std::string(t)}).count(),
        1u)
        << t;
  }
  EXPECT_EQ(db.query("select name from sqlite_master where type='index' and tbl_name='SysLOG'").count(), 1u);
  EXPECT_EQ(db.query("pragma table_info(LOGrule)").count(), 98u);

  tsysrun run;
  db.initsys(run);
  EXPECT_EQ(std::tuple(run.portnum, run.logclear, run.offtime, run.querytime), std::tuple(8088, 10000, 3, 1));
  tusers users;
  db.inituser(users);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].id, 0);
  EXPECT_EQ(users[0].username, "admin");
  EXPECT_EQ(users[0].usergroup, 0);
  EXPECT_EQ(users[0].password, seedHash());
  EXPECT_EQ(db.getcountbytable("SysDEV"), 0);
}

TEST_F(ClientDb, ReopeningChangesNothingAndNeverReseeds) {
  {
    tClientDb db(path, seedHash);
    db.execsql("delete from SysUser");
    db.execsql("update SysTb set portnum=?1", {int64_t{9000}});
    db.execsql("insert into SysLOG (Id, fip, ftime) values (1, 'x', '2026-01-01')");
  }
  const std::string before = fileBytes(path);
  int asked = 0;
  {
    tClientDb db(path, [&] {
      ++asked;
      return std::string("other");
    });
    tusers users{tuser{}};
    db.inituser(users);
    EXPECT_EQ(users.size(), 1u) << "an empty SysUser leaves the list as it was";
    EXPECT_EQ(users[0].username, "");
    tsysrun run;
    db.initsys(run);
    EXPECT_EQ(run.portnum, 9000);
  }
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(fileBytes(path) == before) << "the file changed on reopening";
}

TEST_F(ClientDb, SysTbWithoutRowLeavesSettingsUntouched) {
  tClientDb db(path, seedHash);
  db.execsql("delete from SysTb");
  tsysrun run;
  run.portnum = 1;
  db.initsys(run);
  EXPECT_EQ(run.portnum, 1);
  EXPECT_EQ(run.logclear, 0);
}

TEST_F(ClientDb, UnusableFilesRaiseAndLeaveNothingBehind) {
  const fs::path missingDir = dir / "no-such-dir";
  const std::string inMissingDir = (missingDir / "SysDb.dat").string();
  try {
    tClientDb db(inMissingDir, seedHash);
    FAIL() << "opened";
  } catch (const tDbError& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to open database " + inMissingDir), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(missingDir));

  const std::string header("SQLite format 3\0", 16);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"foreign", "[sys]\nServerIP=10.0.0.1\n" + std::string(4096, 'x')},
      {"corrupt", header + std::string(8192 - 16, '\x5a')},
  };
  for (const Case& c : cases) {
    writeFile(path, c.bytes);
    EXPECT_THROW(tClientDb(path, seedHash), tDbError) << c.name;
    EXPECT_EQ(fileBytes(path), c.bytes) << c.name << " was changed";
  }
}

TEST_F(ClientDb, AnOpenDatabaseBelongsToItsConnection) {
  {
    tClientDb db(path, seedHash);
    try {
      tClientDb second(path, seedHash);
      FAIL() << "opened twice";
    } catch (const tDbError& e) {
      EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(path)) << "a failed second open never removes the first one's file";
    EXPECT_EQ(db.getcountbytable("SysUser"), 1);
  }
  tClientDb again(path, seedHash);
  EXPECT_EQ(again.getcountbytable("SysUser"), 1);
}

TEST_F(ClientDb, ValuesWithQuotesAreStoredAndFound) {
  tClientDb db(path, seedHash);
  db.execsql("INSERT INTO SysUser(Id,username,usergroup,password) values (?1,?2,?3,?4)",
             {int64_t{1}, std::string("o'brien"), int64_t{1}, std::string("h")});
  struct Case {
    const char* name;
    int32_t id;
    bool exists;
  };
  const Case cases[] = {
      {"o'brien", -1, true}, {"o'brien", 1, false},   // own account ignored
      {"o'brien", 0, true},  {"O'BRIEN", -1, false},  // names match by their bytes
      {"admin", -1, true},   {"admin", 0, false},    {"' or '1'='1", -1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(db.isuserexist(c.name, c.id), c.exists) << c.name << " " << c.id;
}

TEST_F(ClientDb, MaxIdAndCount) {
  tClientDb db(path, seedHash);
  EXPECT_EQ(db.getmaxidbytable("SysLOG"), 0);
  EXPECT_EQ(db.getcountbytable("SysLOG"), 0);
  EXPECT_EQ(db.getmaxidbytable("SysUser"), 0);
  const int32_t id =
      db.insertWithNextId("SysLOG", "insert into SysLOG (Id, fip) values (?1, ?2)", {std::string("a")});
  EXPECT_EQ(id, 1);
  db.execsql("insert into SysLOG (Id) values (41)");
  EXPECT_EQ(db.insertWithNextId("SysLOG", "insert into SysLOG (Id) values (?1)", {}), 42);
  EXPECT_EQ(db.getcountbytable("SysLOG"), 3);
  EXPECT_THROW(db.getmaxidbytable("SysLOG; drop table SysUser"), tDbError);
}

TEST_F(ClientDb, LogQueryByDay) {
  tClientDb db(path, seedHash);
  struct Row {
    int id;
    const char* fip;
    const char* ftime;
  };
  // Inserted out of time order, to show that rows come back by Id.
  const Row rows[] = {
      {1, "10.0.0.1", "2026-01-05 12:00:00"}, {2, "10.0.0.2", "2026-01-05"},
      {3, "10.0.0.1", "2026-01-05 00:00:01"}, {4, "10.0.0.1", "2026-01-04 23:59:59"},
      {5, "10.0.0.1", "2026-01-06"},          {6, "10.0.0.1", "2026-01-05 23:59:59"},
  };
  for (const Row& r : rows) {
    db.execsql("insert into SysLOG (Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,?2,?3,?4,?5,?6,?7)",
               {int64_t{r.id}, std::string(r.fip), int64_t{5000000000}, int64_t{16}, int64_t{22}, int64_t{0},
                std::string(r.ftime)});
  }
  const tDateTime day{2026, 1, 5, 0, 0, 0};
  struct Case {
    const char* fip;
    tDateTime start, end;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"", day, day, {2}},  // a bare date sorts before every time of that day
      {"", day, tDateTime{2026, 1, 5, 23, 59, 59}, {1, 2, 3, 6}},
      {"10.0.0.1", day, day.addDays(1), {1, 3, 5, 6}},
      {"10.0.0.9", day, day.addDays(1), {}},
  };
  for (const Case& c : cases) {
    tsyslogs logs{tsyslog{}};
    db.getlogbytime(c.fip, logs, c.start, c.end);
    std::vector<int> ids;
    for (const tsyslog& l : logs) ids.push_back(l.fId);
    EXPECT_EQ(ids, c.ids) << c.fip << " " << c.start.text() << " .. " << c.end.text();
  }
  tsyslogs logs;
  db.getlogbytime("", logs, day, day);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].fip, "10.0.0.2");
  EXPECT_EQ(logs[0].faddr, 5000000000);
  EXPECT_EQ(logs[0].fport, 16);
  EXPECT_EQ(logs[0].fevent, 22);
  EXPECT_EQ(logs[0].ftime, day);

  db.execsql("insert into SysLOG (Id,ftime) values (7,'2026-01-05 garbage')");
  EXPECT_THROW(db.getlogbytime("", logs, day, day.addDays(1)), tDbError);
}

TEST_F(ClientDb, RulesLoadInIdOrderWithFractions) {
  tClientDb db(path, seedHash);
  db.execsql(
      "insert into LOGrule (Id, devid, curvlaue_1, curpre_1, powpre_16) values (7, 3, 100.5, 12.5, 20)");
  db.execsql("insert into LOGrule (Id, devid, volvlaue_2) values (2, 3, 48)");
  std::vector<tboxpowalarm> rules;
  db.initrules(rules);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].id, 2);
  EXPECT_EQ(rules[0].fpowalarms[1].alarm_power_Voltage_v, 48);
  EXPECT_EQ(rules[1].id, 7);
  EXPECT_EQ(rules[1].devid, 3);
  EXPECT_EQ(rules[1].fpowalarms[0].alarm_power_Current_v, 100.5);
  EXPECT_EQ(rules[1].fpowalarms[0].alarm_power_Current, 12.5);
  EXPECT_EQ(rules[1].fpowalarms[15].alarm_power_Power, 20);
  EXPECT_EQ(rules[1].fpowalarms[15].alarm_power_Power_v, 0);
}

}  // namespace
