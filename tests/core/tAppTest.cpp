/*
 * Runs tApp against a fresh temporary directory: first-start seeding of the database and the admin
 * user, sys.ini reading and writing, password storage and migration, the login and lock checks,
 * and the start-up and failure paths. Many cases open one application, let it go so its state
 * reaches the disk, and then open a second on the same directory to see what persisted.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "tAlarmSound.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"
#include "tPassword.h"

namespace {

class App : public ::testing::Test {
 protected:
  tTempDir dir;

  // The user is written straight into SysUser with a hashed password, bypassing the in-memory
  // list, so the tests that use it reopen the application to load them.
  void addUser(tApp& app, int32_t id, const char* name, int32_t group, const char* password) {
    app.db().execsql("INSERT INTO SysUser(Id,username,usergroup,password) values (?1,?2,?3,?4)",
                     {int64_t{id}, std::string(name), int64_t{group}, hashPassword(password)});
  }
};

TEST_F(App, FirstStartSeedsAndLoads) {
  tApp app(dir.path());
  EXPECT_TRUE(std::filesystem::exists(dir / "SysDb.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "sys.ini")) << "reading settings never creates the file";
  // A new database holds exactly one user, admin, at index 0; indexes past either end give null.
  ASSERT_EQ(app.userCount(), 1);
  const tuser* admin = app.Getuser(0);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->username, "admin");
  EXPECT_TRUE(isPasswordHash(admin->password));
  EXPECT_EQ(app.Getuser(1), nullptr);
  EXPECT_EQ(app.Getuser(-1), nullptr);

  const tsysrun& run = app.sysrun();
  // offtimex is offtime times querytime: 3 × 1 = 3.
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
  // AdminPassword under [sys] replaces the default seed, so the default no longer logs in.
  writeFileText(dir / "sys.ini", "[sys]\nAdminPassword=Zq7!long\n");
  tApp app(dir.path());
  EXPECT_FALSE(app.checkuser("admin", "tulpe"));
  EXPECT_TRUE(app.checkuser("admin", "Zq7!long"));
}

// An argon2i string as older tools wrote it: verifiable, but not the form this program writes.
std::string argon2iHash(const char* password) {
  char out[crypto_pwhash_STRBYTES];
  // sodium_init must succeed before any hashing; the minimum argon2i limits keep this helper fast.
  EXPECT_EQ(sodium_init() >= 0, true);
  EXPECT_EQ(crypto_pwhash_str_alg(out, password, std::strlen(password), crypto_pwhash_argon2i_OPSLIMIT_MIN,
                                  crypto_pwhash_argon2i_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2I13),
            0);
  return out;
}

// Only the clear-text value is replaced by a hash. Everything else stays as stored and is reported
// on stderr by its quoted name: an argon2i hash, the empty text, null, a truncated current hash,
// and a foreign crypt-style string.
TEST_F(App, LegacyMigrationHashesOnlyClearText) {
  const std::string argon2i = argon2iHash("old");
  const std::string cut = hashPassword("cut").substr(0, 40);
  struct Case {
    int32_t id;
    const char* name;
    std::optional<std::string> stored;
    bool kept;             // the stored value stays as it was
    const char* password;  // logs in with this, if anything
    bool reported;
  };
  const Case cases[] = {
      {1, "ai", argon2i, true, "old", true},
      {2, "empty", std::string(), true, nullptr, true},
      {3, "null", std::nullopt, true, nullptr, true},
      {4, "plain", std::string("plain"), false, "plain", false},
      {5, "cut", cut, true, nullptr, true},
      {6, "dollar", std::string("$1$abc$def"), true, nullptr, true},
  };
  {
    // Opening tClientDb directly with a clear-text seed stores admin unhashed; the scope closes it
    // before tApp opens the file.
    tClientDb db((dir / "SysDb.dat").string(), [] { return std::string("tulpe"); });  // an older installation
    for (const Case& c : cases) {
      db.execsql("INSERT INTO SysUser(Id,username,usergroup,password) values (?1,?2,1,?3)",
                 {int64_t{c.id}, std::string(c.name), c.stored ? tDbValue(*c.stored) : tDbValue()});
    }
  }
  testing::internal::CaptureStderr();
  tApp app(dir.path());
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(app.checkuser("admin", "tulpe")) << "the clear-text seed is hashed";
  for (const Case& c : cases) {
    tDbResult r = app.db().query("select password from SysUser where Id=?1", {int64_t{c.id}});
    // A null stored password must stay null, not become empty text.
    if (c.kept && !c.stored) {
      EXPECT_TRUE(r.fieldIsNull("password")) << c.name;
    } else if (c.kept) {
      EXPECT_EQ(r.fieldAsString("password"), *c.stored) << c.name;
    } else {
      EXPECT_TRUE(verifyPassword(r.fieldAsString("password"), c.password)) << c.name;
    }
    // A user's name appears in the report exactly when their stored value was kept.
    EXPECT_EQ(report.find("'" + std::string(c.name) + "'") != std::string::npos, c.reported) << report;
    // Nothing stored is ever the password: not the empty text, not the hash string itself.
    EXPECT_FALSE(app.checkuser(c.name, "")) << c.name;
    if (c.kept && c.stored) {
      EXPECT_FALSE(app.checkuser(c.name, *c.stored)) << c.name;
    }
    if (c.password) {
      EXPECT_TRUE(app.checkuser(c.name, c.password)) << c.name;
    }
  }
}

// A verified login with an argon2i value replaces it with a current hash, both in the database and
// in the in-memory list; a second login leaves the current hash as it is.
TEST_F(App, ALoginRenewsAHashOfAnotherAlgorithm) {
  {
    // The seed is already hashed here, so only user 1 is in the older form.
    tClientDb db((dir / "SysDb.dat").string(), [] { return hashPassword("tulpe"); });
    db.execsql("INSERT INTO SysUser(Id,username,usergroup,password) values (1,'ai',1,?1)",
               {argon2iHash("old")});
  }
  tApp app(dir.path());
  const std::string before =
      app.db().query("select password from SysUser where Id=1").fieldAsString("password");
  EXPECT_TRUE(passwordNeedsRehash(before));
  ASSERT_TRUE(app.checkuser("ai", "old"));
  const std::string after =
      app.db().query("select password from SysUser where Id=1").fieldAsString("password");
  EXPECT_TRUE(isPasswordHash(after)) << after;
  EXPECT_FALSE(passwordNeedsRehash(after));
  EXPECT_TRUE(verifyPassword(after, "old"));
  EXPECT_EQ(app.Getuser(1)->password, after);
  ASSERT_TRUE(app.checkuser("ai", "old"));
  EXPECT_EQ(app.db().query("select password from SysUser where Id=1").fieldAsString("password"), after)
      << "a current hash is kept";
}

TEST_F(App, DefaultPasswordLoginIsFlaggedUntilChanged) {
  {
    tApp app(dir.path());
    // changeOwnPassword needs a logged-in user and rejects the empty text and the default; after a
    // change, the default flag drops and the lock check takes only the new password.
    EXPECT_THROW(app.changeOwnPassword("N3w!pw"), std::invalid_argument) << "nobody logged in";
    ASSERT_TRUE(app.checkuser("admin", "tulpe"));
    EXPECT_TRUE(app.usesDefaultPassword());
    for (const char* refused : {"", "tulpe"}) {
      EXPECT_THROW(app.changeOwnPassword(refused), std::invalid_argument) << refused;
    }
    app.changeOwnPassword("N3w!pw");
    EXPECT_FALSE(app.usesDefaultPassword());
    EXPECT_TRUE(app.checklockpassword("N3w!pw"));
    EXPECT_FALSE(app.checklockpassword("tulpe"));
  }
  // The reopened application sees the changed password, so the change reached the database.
  tApp app(dir.path());
  EXPECT_FALSE(app.checkuser("admin", "tulpe"));
  ASSERT_TRUE(app.checkuser("admin", "N3w!pw"));
  EXPECT_FALSE(app.usesDefaultPassword());
}

TEST_F(App, AdminPasswordIsReadOnlyToSeedANewDatabase) {
  // AdminPassword seeds only a database being created; a later edit of the file has no effect, and
  // a seed from the file is not flagged as the default.
  writeFileText(dir / "sys.ini", "[sys]\nAdminPassword=Zq7!long\n");
  { tApp seeded(dir.path()); }
  writeFileText(dir / "sys.ini", "[sys]\nAdminPassword=changed\n");
  tApp app(dir.path());
  EXPECT_FALSE(app.checkuser("admin", "changed"));
  EXPECT_TRUE(app.checkuser("admin", "Zq7!long"));
  EXPECT_FALSE(app.usesDefaultPassword()) << "a site's own seed is not the shipped default";
}

TEST_F(App, CheckuserWalksTheListAndComparesExactly) {
  {
    tApp app(dir.path());
    // Three users share the name ops; the tests below tell them apart by group.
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
  // The last success was admin, so the lock password is admin's, not that of any ops user.
  EXPECT_EQ(loaded.userName(), "admin");
  EXPECT_TRUE(loaded.checklockpassword("tulpe"));
  EXPECT_FALSE(loaded.checklockpassword("one"));
}

TEST_F(App, LockPasswordNeedsALogin) {
  tApp app(dir.path());
  // With nobody logged in, the lock check refuses any input, including the default password.
  EXPECT_FALSE(app.checklockpassword(""));
  EXPECT_FALSE(app.checklockpassword("tulpe"));
}

TEST_F(App, UsersAddAndDeleteByIdInMemory) {
  tApp app(dir.path());
  // adduser appends a zeroed user and returns a reference into the list; with admin at index 0,
  // two adds give a count of 3.
  tuser& u = app.adduser();
  EXPECT_EQ(std::tuple(u.id, u.usergroup, u.username, u.password),
            std::tuple(0, 0, std::string(), std::string()));
  u.id = 5;
  u.username = "x";
  tuser& v = app.adduser();
  v.id = 6;
  ASSERT_EQ(app.userCount(), 3);
  // The argument aliases the element being removed; deleting Id 5 shifts Id 6 to index 1, and an
  // unknown Id changes nothing.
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
    // A non-numeric voltage falls back to its default of 10, while a valid power value of 35 is
    // taken.
    EXPECT_EQ(app.sysrun().alarm_power_Voltage, 10) << "not a number: the default";
    EXPECT_EQ(app.sysrun().alarm_power_Power, 35);
  }
}

// writeini touches only alarmsound (written as 0 or 1) and ServerIP, added at the end of [sys].
// Every other key and section, including AdminPassword, stays byte for byte.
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
    // By the checks below, the arguments are port, offtime, logclear and querytime.
    app.setLocalParams(9000, 5, 200, 2);
    const tsysrun& run = app.sysrun();
    EXPECT_EQ(std::tuple(run.portnum, run.offtime, run.logclear, run.querytime), std::tuple(9000, 5, 200, 2));
    EXPECT_EQ(app.linkSettings().port, 9000);
    // The link's port follows at once, but its offtimex keeps the start-up value 3; the next start
    // computes 5 × 2 = 10.
    EXPECT_EQ(app.linkSettings().offtimex, 3) << "takes effect at the next start";
  }
  tApp app(dir.path());
  EXPECT_EQ(app.sysrun().offtimex, 10);
  EXPECT_EQ(app.sysrun().logclear, 200);
}

TEST_F(App, OfftimexIsComputedIn64BitsAndClamped) {
  struct Case {
    int32_t offtime, querytime, offtimex;
  };
  // The product is taken in 64 bits and clamped to int32. 46340² = 2147395600 fits, while 46341² =
  // 2147488281 exceeds INT_MAX. -65536 × 65536 = -2^32 clamps to INT_MIN, and INT_MIN² is
  // positive, so it clamps to INT_MAX.
  const Case cases[] = {
      {3, 1, 3},
      {65536, 65536, INT_MAX},
      {46341, 46341, INT_MAX},
      {46340, 46340, 2147395600},
      {-65536, 65536, INT_MIN},
      {INT_MIN, INT_MIN, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tApp::offtimexOf(c.offtime, c.querytime), c.offtimex) << c.offtime << " x " << c.querytime;
  }
  {
    tApp app(dir.path());
    // Persisted values whose product overflows must reach both sysrun and the link clamped at the
    // next start.
    app.setLocalParams(8088, 65536, 10000, 65536);
  }
  tApp app(dir.path());
  EXPECT_EQ(app.sysrun().offtimex, INT_MAX);
  EXPECT_EQ(app.linkSettings().offtimex, INT_MAX);
}

TEST_F(App, OwnFilesArePrivateUnderAnOpenUmask) {
  // Under umask 022 a new file would get 0644; the application's database, its WAL and shm files,
  // and the ini must still be owner read/write only.
  const mode_t before = ::umask(022);
  {
    tApp app(dir.path());
    // addlog and writeini make sure all four files exist before their modes are checked.
    app.addlog("x", 0, 0, 1, 0);
    app.writeini();
    for (const char* name : {"SysDb.dat", "SysDb.dat-wal", "SysDb.dat-shm", "sys.ini"}) {
      ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
      EXPECT_EQ(std::filesystem::status(dir / name).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << name;
    }
  }
  ::umask(before);
}

TEST_F(App, WriteiniFailureIsACatchableErrorWithItsReason) {
  tApp app(dir.path());
  app.setServerIp("10.0.0.9");
  // Root writes into read-only folders, so the folder-level failure is made with a folder in place of
  // the file: rename cannot put a file over it.
  std::filesystem::create_directory(dir / "sys.ini");
  try {
    app.writeini();
    FAIL() << "written";
  } catch (const std::runtime_error& e) {
    // The error names the file's path and the system's reason; the temporary file is removed and
    // the in-memory value is kept for a later try.
    EXPECT_NE(std::string(e.what()).find((dir / "sys.ini").string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("directory"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "sys.ini.tmp")) << "nothing left beside it";
  EXPECT_EQ(app.sysrun().fserverip, "10.0.0.9");
  std::filesystem::remove(dir / "sys.ini");
  if (::geteuid() != 0) {  // a read-only folder stops only other users than root
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_THROW(app.writeini(), std::runtime_error);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  app.writeini();
  // After both failures, a plain writeini still succeeds and a fresh application reads the value
  // back.
  EXPECT_EQ(tApp(dir.path()).sysrun().fserverip, "10.0.0.9");
}

TEST_F(App, SysTbWithoutRowLeavesZeros) {
  {
    tApp app(dir.path());
    // With no SysTb row, start-up leaves port, offtimex and link port at zero instead of failing.
    app.db().execsql("delete from SysTb");
  }
  tApp app(dir.path());
  EXPECT_EQ(app.sysrun().portnum, 0);
  EXPECT_EQ(app.sysrun().offtimex, 0);
  EXPECT_EQ(app.linkSettings().port, 0);
}

TEST_F(App, UnusableDatabaseEndsStartUpWithTheDatabaseError) {
  // A file that is not a database ends construction with the open error and is left untouched; a
  // missing folder fails the same way and is not created.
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
  // start clears a shutdown event that was set beforehand, loads the rules that plain construction
  // does not, and sets active.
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
