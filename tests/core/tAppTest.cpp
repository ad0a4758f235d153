#include <gtest/gtest.h>

#include "tAlarmSound.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"
#include "tPassword.h"

namespace {

class App : public ::testing::Test {
 protected:
  tTempDir dir;

  void addUser(tApp& app, int32_t id, const char* name, int32_t group, const char* password) {
    app.db().execsql("INSERT INTO SysUser(Id,username,usergroup,password) values (?1,?2,?3,?4)",
                     {int64_t{id}, std::string(name), int64_t{group}, hashPassword(password)});
  }
};

TEST_F(App, FirstStartSeedsAndLoads) {
  tApp app(dir.path());
  EXPECT_TRUE(std::filesystem::exists(dir / "SysDb.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "sys.ini")) << "reading settings never creates the file";
  ASSERT_EQ(app.userCount(), 1);
  const tuser* admin = app.Getuser(0);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->username, "admin");
  EXPECT_TRUE(isPasswordHash(admin->password));
  EXPECT_EQ(app.Getuser(1), nullptr);
  EXPECT_EQ(app.Getuser(-1), nullptr);

  const tsysrun& run = app.sysrun();
  EXPECT_EQ(std::tuple(run.portnum, run.logclear, run.offtime, run.querytime, run.offtimex),
            std::tuple(8088, 10000, 3, 1, 3));
  EXPECT_TRUE(run.balarmsound);
  EXPECT_EQ(run.fserverip, "127.0.0.1");
  EXPECT_EQ(std::tuple(run.alarm_power_Current, run.alarm_power_Voltage, run.alarm_power_Power),
            std::tuple(20, 10, 20));
  EXPECT_FALSE(app.sound().playing());
  EXPECT_FALSE(app.active());
  EXPECT_TRUE(app.checkuser("admin", "tulpe"));
}

TEST_F(App, SeedPasswordComesFromTheSettingsFile) {
  writeFileText(dir / "sys.ini", "[sys]\nAdminPassword=Zq7!long\n");
  tApp app(dir.path());
  EXPECT_FALSE(app.checkuser("admin", "tulpe"));
  EXPECT_TRUE(app.checkuser("admin", "Zq7!long"));
}

TEST_F(App, LegacyClearTextPasswordsAreRewrittenHashed) {
  {
    tClientDb db((dir / "SysDb.dat").string(), [] { return std::string("tulpe"); });  // an older installation
    db.execsql("INSERT INTO SysUser(Id,username,usergroup,password) values (1,'op',1,'')");
  }
  tApp app(dir.path());
  for (tDbResult r = app.db().query("select * from SysUser order by Id"); !r.eof(); r.next()) {
    EXPECT_TRUE(isPasswordHash(r.fieldAsString("password"))) << r.fieldAsString("username");
  }
  EXPECT_TRUE(isPasswordHash(app.Getuser(0)->password));
  EXPECT_TRUE(app.checkuser("admin", "tulpe"));
  EXPECT_TRUE(app.checkuser("op", ""));
  EXPECT_FALSE(app.checkuser("op", "tulpe"));
}

TEST_F(App, CheckuserWalksTheListAndComparesExactly) {
  {
    tApp app(dir.path());
    addUser(app, 1, "ops", 1, "one");
    addUser(app, 2, "ops", 2, "two");
    addUser(app, 3, "ops", 0, "one");
  }
  tApp loaded(dir.path());
  struct Case {
    const char* name;
    const char* password;
    bool ok;
    int32_t group;  // of the logged-in user afterwards
  };
  const Case cases[] = {
      {"ops", "two", true, 2},     {"ops", "one", true, 1},   // first match in list order
      {"OPS", "one", false, 1},    {"ops", "One", false, 1},  // failures keep the logged-in user
      {"admin", "tulpe", true, 0}, {"nobody", "", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loaded.checkuser(c.name, c.password), c.ok) << c.name << "/" << c.password;
    EXPECT_EQ(loaded.userGroup(), c.group) << c.name << "/" << c.password;
  }
  EXPECT_EQ(loaded.userName(), "admin");
  EXPECT_TRUE(loaded.checklockpassword("tulpe"));
  EXPECT_FALSE(loaded.checklockpassword("one"));
}

TEST_F(App, LockPasswordNeedsALogin) {
  tApp app(dir.path());
  EXPECT_FALSE(app.checklockpassword(""));
  EXPECT_FALSE(app.checklockpassword("tulpe"));
}

TEST_F(App, UsersAddAndDeleteByIdInMemory) {
  tApp app(dir.path());
  tuser& u = app.adduser();
  EXPECT_EQ(std::tuple(u.id, u.usergroup, u.username, u.password),
            std::tuple(0, 0, std::string(), std::string()));
  u.id = 5;
  u.username = "x";
  tuser& v = app.adduser();
  v.id = 6;
  ASSERT_EQ(app.userCount(), 3);
  app.deluser(*app.Getuser(1));  // an element of the list itself
  ASSERT_EQ(app.userCount(), 2);
  EXPECT_EQ(app.Getuser(1)->id, 6);
  tuser unknown;
  unknown.id = 99;
  app.deluser(unknown);
  EXPECT_EQ(app.userCount(), 2);
}

TEST_F(App, SettingsFileValues) {
  struct Case {
    const char* alarmsound;
    bool on;
  };
  for (const Case& c :
       {Case{"0", false}, Case{"-4", false}, Case{"1", true}, Case{"7", true}, Case{"on", true}}) {
    writeFileText(dir / "sys.ini", std::string("[sys]\nalarmsound=") + c.alarmsound +
                                       "\nServerIP=10.9.8.7\n[alarm_power]\nalarm_power_Voltage=x\n"
                                       "alarm_power_Power=35\n");
    tApp app(dir.path());
    EXPECT_EQ(app.sysrun().balarmsound, c.on) << c.alarmsound;
    EXPECT_EQ(app.sysrun().fserverip, "10.9.8.7");
    EXPECT_EQ(app.linkSettings().serverip, "10.9.8.7");
    EXPECT_EQ(app.sysrun().alarm_power_Voltage, 10) << "not a number: the default";
    EXPECT_EQ(app.sysrun().alarm_power_Power, 35);
  }
}

TEST_F(App, WriteiniWritesOnlyItsTwoKeys) {
  writeFileText(dir / "sys.ini",
                "[sys]\nalarmsound=9\nAdminPassword=pw\n[alarm_power]\nalarm_power_Current=30\n");
  {
    tApp app(dir.path());
    app.sysrun().balarmsound = false;
    app.setServerIp("192.168.1.200");
    app.writeini();
    EXPECT_EQ(readFileText(dir / "sys.ini"),
              "[sys]\nalarmsound=0\nAdminPassword=pw\nServerIP=192.168.1.200\n[alarm_power]\nalarm_power_"
              "Current=30\n");
    app.sysrun().balarmsound = true;
    app.writeini();
  }
  tApp again(dir.path());
  EXPECT_TRUE(again.sysrun().balarmsound);
  EXPECT_EQ(again.sysrun().fserverip, "192.168.1.200");
}

TEST_F(App, LocalParamsReachTheRowAndTheLinkAtTheirTime) {
  {
    tApp app(dir.path());
    app.setLocalParams(9000, 5, 200, 2);
    const tsysrun& run = app.sysrun();
    EXPECT_EQ(std::tuple(run.portnum, run.offtime, run.logclear, run.querytime), std::tuple(9000, 5, 200, 2));
    EXPECT_EQ(app.linkSettings().port, 9000);
    EXPECT_EQ(app.linkSettings().offtimex, 3) << "takes effect at the next start";
  }
  tApp app(dir.path());
  EXPECT_EQ(app.sysrun().offtimex, 10);
  EXPECT_EQ(app.sysrun().logclear, 200);
}

TEST_F(App, SysTbWithoutRowLeavesZeros) {
  {
    tApp app(dir.path());
    app.db().execsql("delete from SysTb");
  }
  tApp app(dir.path());
  EXPECT_EQ(app.sysrun().portnum, 0);
  EXPECT_EQ(app.sysrun().offtimex, 0);
  EXPECT_EQ(app.linkSettings().port, 0);
}

TEST_F(App, UnusableDatabaseEndsStartUpWithTheDatabaseError) {
  writeFileText(dir / "SysDb.dat", "not a database, but somebody's notes\n");
  try {
    tApp app(dir.path());
    FAIL() << "started";
  } catch (const tDbError& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to open database"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readFileText(dir / "SysDb.dat"), "not a database, but somebody's notes\n");
  EXPECT_THROW(tApp(dir / "missing-folder"), tDbError);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

TEST_F(App, StartLoadsRulesAndSetsActive) {
  {
    tApp app(dir.path());
    app.db().execsql("insert into LOGrule (Id, devid, curvlaue_1, curpre_1) values (4, 12, 122.07, 10)");
  }
  tApp app(dir.path());
  app.shutdownEvent().set();
  EXPECT_EQ(app.getrule(12), nullptr) << "rules are loaded by start, not by creation";
  app.start();
  EXPECT_TRUE(app.active());
  EXPECT_FALSE(app.shutdownEvent().isSet());
  const pboxpowalarms rule = app.getrule(12);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->id, 4);
  EXPECT_DOUBLE_EQ(rule->fpowalarmsx[0].alarm_power_Current_v, 1100.0);
}

}  // namespace
