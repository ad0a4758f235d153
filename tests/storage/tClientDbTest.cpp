/*
 * Tests tClientDb, the console's SQLite store, against real files in a temporary directory. The
 * cases cover the first-start schema and seed rows, a reopen that changes nothing, refusal of
 * unusable files, WAL journaling with checkpoints done away from the writing connection, lock
 * errors, private file modes, batched log inserts that commit as one, survival of committed rows
 * after a killed process, and reading users, logs and rules back. A second tSqliteDb opened on the
 * same path plays the part of another program reading or writing the file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tClientDb.h"

namespace fs = std::filesystem;

namespace {

// Makes a unique directory from the mkdtemp template and removes it recursively on destruction.
// Removal errors go into ec and are dropped, so the destructor never throws.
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
  // Joins a name onto the directory, so dir / "SysDb.dat" gives a path inside it.
  fs::path operator/(const char* name) const { return fpath / name; }

 private:
  fs::path fpath;
};

// Reads the whole file as raw bytes, so a test can show that a file was left byte for byte as it
// was.
std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Passed to tClientDb uncalled; the seeded admin row's password must equal this text.
std::string seedHash() {
  return "$argon2id$seed";
}

class ClientDb : public ::testing::Test {
 protected:
  tTempDir dir;
  // dir is declared first, so it already exists when path is built from it; members are
  // initialised in declaration order.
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
  EXPECT_EQ(db.query("pragma table_info(LOGrule)").count(), 99u) << "Id, devid, 16 x 6 settings, fsite";

  tsysrun run;
  db.initsys(run);
  // These are the seeded SysTb values, found because initsys reads them back from the new file.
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
    // This first connection seeds the file and then empties SysUser, so a reopen that seeded again
    // would be caught below.
    tClientDb db(path, seedHash);
    db.execsql("delete from SysUser");
    db.execsql("update SysTb set portnum=?1", {int64_t{9000}});
    db.execsql("insert into SysLOG (Id, fip, ftime) values (1, 'x', '2026-01-01')");
  }
  const std::string before = fileBytes(path);
  int asked = 0;
  {
    // The seed callable counts its calls; asked staying 0 shows it is never called for an existing
    // file, even one whose SysUser is empty.
    tClientDb db(path, [&] {
      ++asked;
      return std::string("other");
    });
    // Prefilled with one default user, so the check can tell whether inituser clears the list.
    tusers users{tuser{}};
    db.inituser(users);
    EXPECT_EQ(users.size(), 1u) << "an empty SysUser leaves the list as it was";
    EXPECT_EQ(users[0].username, "");
    tsysrun run;
    db.initsys(run);
    EXPECT_EQ(run.portnum, 9000);
  }
  EXPECT_EQ(asked, 0);
  // Comparing the whole file catches any write made on open, not only changed rows.
  EXPECT_TRUE(fileBytes(path) == before) << "the file changed on reopening";
}

TEST_F(ClientDb, SysTbWithoutRowLeavesSettingsUntouched) {
  tClientDb db(path, seedHash);
  db.execsql("delete from SysTb");
  tsysrun run;
  run.portnum = 1;
  db.initsys(run);
  EXPECT_EQ(run.portnum, 1);
  // No row was read, so logclear keeps the value a default tsysrun starts with.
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
  // The failed open must not create the missing directory.
  EXPECT_FALSE(fs::exists(missingDir));

  // The 16-byte SQLite header with its NUL; the explicit length keeps the NUL, which a plain
  // literal would cut off.
  const std::string header("SQLite format 3\0", 16);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // One file that is not a database at all, and one with a valid header but damaged content. Each
  // must raise tDbError and be left as written.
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

TEST_F(ClientDb, AnotherConnectionReadsWhileTheConsoleWrites) {
  tClientDb db(path, seedHash);
  // The console puts the file into WAL mode, in which readers and one writer can work at the same
  // time.
  EXPECT_EQ(db.query("PRAGMA journal_mode").fieldAsString("journal_mode"), "wal");
  db.insertWithNextId("SysLOG", "insert into SysLOG (Id, fip) values (?1, 'first')", {});
  tSqliteDb reader(path);  // a backup or a report, as another program would open the file
  // Runs a fresh count on the reader's own connection each time it is called.
  auto rows = [&reader] { return reader.query("select count(*) as n from SysLOG").fieldAsInteger("n"); };

  // The console holds an open write transaction: the reader is let in and sees the committed rows.
  db.inTransaction([&] {
    db.insertWithNextId("SysLOG", "insert into SysLOG (Id, fip) values (?1, 'second')", {});
    // The second row is not committed yet, so the reader still counts only the first.
    EXPECT_EQ(rows(), 1);
  });
  EXPECT_EQ(rows(), 2);

  // The reader holds a read transaction: the console still writes, the reader keeps its snapshot.
  reader.exec("BEGIN");
  EXPECT_EQ(rows(), 2);
  // The third insert gets Id 3 and commits even though the reader's snapshot is still open.
  EXPECT_EQ(db.insertWithNextId("SysLOG", "insert into SysLOG (Id, fip) values (?1, 'third')", {}), 3);
  EXPECT_EQ(rows(), 2);
  reader.exec("COMMIT");
  EXPECT_EQ(rows(), 3);
}

TEST_F(ClientDb, TheLogIsCopiedBackByTheCheckpointerAndStartsOver) {
  tClientDb db(path, seedHash);
  // wal_autocheckpoint 0 turns off SQLite's automatic checkpoints on the writing connection, so
  // the log is copied back only by the checkpointer whose finished rounds walCheckpoints counts.
  EXPECT_EQ(db.query("PRAGMA wal_autocheckpoint").fieldAsInteger("wal_autocheckpoint"), 0)
      << "the writing thread never checkpoints";
  const auto writeRows = [&](int n) {
    for (int i = 0; i < n; ++i) {
      db.insertWithNextId("SysLOG", "insert into SysLOG (Id, fip, ftime) values (?1, 'x', '2026-01-01')", {});
    }
  };
  writeRows(1200);  // one commit each, two pages or more each: past 1000 pages of log
  // Two more rounds after the last commit: the second began after that commit and copied it all.
  const int64_t seen = db.walCheckpoints();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (db.walCheckpoints() < seen + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(db.walCheckpoints(), seen + 2);
  // After a full checkpoint with no reader holding the log, SQLite writes the next commits from
  // the start of the -wal file, so its size stays at this value.
  const auto grown = fs::file_size(path + "-wal");
  writeRows(10);
  EXPECT_EQ(fs::file_size(path + "-wal"), grown) << "new commits start the log over instead of growing it";
  tSqliteDb reader(path);
  // 1200 rows plus 10, counted through a separate connection.
  EXPECT_EQ(reader.query("select count(*) as n from SysLOG").fieldAsInteger("n"), 1210);
}

TEST_F(ClientDb, AWriterHoldingTheFileMakesWritesFailWithTheDatabaseError) {
  tClientDb db(path, seedHash);
  tSqliteDb other(path);
  // BEGIN IMMEDIATE takes the write lock at once, so each write below finds the file locked and
  // reports SQLite's "database is locked".
  other.exec("BEGIN IMMEDIATE");
  const std::vector<tLogRow> burst(3, tLogRow{"10.0.0.1", 0, 0, 2, 0, tDateTime{2026, 1, 5, 8, 0, 0}});
  const std::function<void()> writes[] = {
      [&] { db.insertWithNextId("SysLOG", "insert into SysLOG (Id) values (?1)", {}); },
      [&] { db.addLogRows(burst); },
      [&] { db.execsql("update SysTb set portnum=1"); },
  };
  for (const auto& write : writes) {
    try {
      write();
      ADD_FAILURE() << "written past another connection's write transaction";
    } catch (const tDbError& e) {
      EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
    }
  }
  // The count still works under the other writer's lock, because in WAL mode readers do not wait
  // for a writer.
  EXPECT_EQ(db.getcountbytable("SysLOG"), 0) << "reads go on";
  other.exec("ROLLBACK");
  // addLogRows returns the Id of the first row it wrote; the three failed writes left nothing, so
  // the burst starts at 1.
  EXPECT_EQ(db.addLogRows(burst), 1) << "the connection recovers once the other writer is done";
}

TEST_F(ClientDb, AnOlderDatabaseOpensAndKeepsItsRows) {
  {
    tSqliteDb old(path);  // the rollback-journal file of an earlier version
    old.exec(
        "CREATE TABLE SysTb ([portnum] INTEGER,[logclear] INTEGER ,[offtime] INTEGER,[querytime] INTEGER);");
    old.exec("INSERT INTO SysTb(portnum,logclear,offtime,querytime) values (9001,50,4,2)");
    old.exec(
        "CREATE TABLE SysLOG ([Id] INTEGER PRIMARY KEY,[fip] VARCHAR (15),[faddr] INTEGER,[fport] "
        "INTEGER, [fevent] INTEGER, [flevel] INTEGER,[ftime] datetime );");
    old.exec("insert into SysLOG (Id, fip, ftime) values (5, 'old', '2025-12-31')");
    EXPECT_EQ(old.query("PRAGMA journal_mode").fieldAsString("journal_mode"), "delete");
  }
  tClientDb db(path, seedHash);
  tsysrun run;
  db.initsys(run);
  EXPECT_EQ(std::tuple(run.portnum, run.logclear, run.offtime, run.querytime), std::tuple(9001, 50, 4, 2));
  EXPECT_EQ(db.getcountbytable("SysUser"), 1) << "missing tables are added";
  // The next Id continues from the old maximum: 5 + 1 = 6.
  EXPECT_EQ(db.insertWithNextId("SysLOG", "insert into SysLOG (Id) values (?1)", {}), 6);
  EXPECT_EQ(db.query("PRAGMA journal_mode").fieldAsString("journal_mode"), "wal");
}

TEST_F(ClientDb, ANewFileAndItsJournalsArePrivateWhateverTheUmask) {
  // With umask 022 new files would be readable by group and others, so mode 0600 on all three
  // files shows that the modes are set by the code, not taken from the umask.
  const mode_t before = ::umask(022);
  {
    tClientDb db(path, seedHash);
    db.insertWithNextId("SysLOG", "insert into SysLOG (Id) values (?1)", {});
    tSqliteDb reader(path);  // keeps the -wal and -shm files after the writer's next commit
    reader.exec("BEGIN");
    reader.query("select count(*) from SysLOG");
    db.insertWithNextId("SysLOG", "insert into SysLOG (Id) values (?1)", {});
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const fs::path p = path + suffix;
      ASSERT_TRUE(fs::exists(p)) << p;
      EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
          << p;
    }
    reader.exec("COMMIT");
  }
  ::umask(before);
}

TEST_F(ClientDb, ABurstTakesConsecutiveIdsAndKeepsEachRowsTime) {
  tClientDb db(path, seedHash);
  // Id 7 is taken first, so the burst must start at 7 + 1 = 8.
  db.execsql("insert into SysLOG (Id) values (7)");
  const tDateTime t0{2026, 3, 1, 10, 0, 0};
  // An faddr beyond 32 bits and an flevel of 65535 check that stored numbers come back without
  // narrowing.
  const std::vector<tLogRow> burst = {
      {"10.0.0.1", 5, 1, 17, 1, t0},
      {"10.0.0.2", 7630500000000, 16, 24, 0, tDateTime{2026, 3, 1, 10, 0, 2}},
      {"10.0.0.1", 6, 2, 18, 65535, tDateTime{2026, 3, 1, 9, 59, 59}},  // times as the events had them
  };
  EXPECT_EQ(db.addLogRows(burst), 8);
  // An empty burst writes nothing and returns 0.
  EXPECT_EQ(db.addLogRows({}), 0);
  tDbResult r = db.query("select * from SysLOG where Id > 7 order by Id");
  ASSERT_EQ(r.count(), burst.size());
  for (size_t i = 0; i < burst.size(); ++i, r.next()) {
    const tLogRow& w = burst[i];
    EXPECT_EQ(r.fieldAsInteger("Id"), 8 + static_cast<int64_t>(i));
    EXPECT_EQ(
        std::tuple(r.fieldAsString("fip"), r.fieldAsInteger("faddr"), r.fieldAsInteger("fport"),
                   r.fieldAsInteger("fevent"), r.fieldAsInteger("flevel"), r.fieldAsString("ftime")),
        std::tuple(w.fip, w.faddr, int64_t{w.fport}, int64_t{w.fevent}, int64_t{w.flevel}, w.ftime.text()))
        << i;
  }
}

TEST_F(ClientDb, ABurstLandsWholeOrNotAtAll) {
  tClientDb db(path, seedHash);
  // The trigger aborts on fip 'bad', so the third row fails after the first two have already gone
  // in within the same burst.
  db.execsql(
      "CREATE TRIGGER refuse BEFORE INSERT ON SysLOG WHEN NEW.fip = 'bad' BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  const tDateTime t{2026, 3, 1, 10, 0, 0};
  const std::vector<tLogRow> burst = {{"a", 0, 0, 1, 0, t}, {"b", 0, 0, 1, 0, t}, {"bad", 0, 0, 1, 0, t}};
  EXPECT_THROW(db.addLogRows(burst), tDbError);
  // Neither of the first two rows stays, because the burst is rolled back as a whole.
  EXPECT_EQ(db.getcountbytable("SysLOG"), 0);
  // Inside a caller's transaction the burst is part of it: the caller's rollback takes it back too.
  EXPECT_THROW(db.inTransaction([&] {
    db.addLogRows(std::span(burst).first(2));
    db.insertWithNextId("SysLOG", "insert into SysLOG (Id, fip) values (?1, 'c')", {});
    throw tDbError("caller gives up");
  }),
               tDbError);
  EXPECT_EQ(db.getcountbytable("SysLOG"), 0);
  // Inside the caller's transaction the burst starts at Id 1 on the empty table and commits when
  // inTransaction returns.
  db.inTransaction([&] { EXPECT_EQ(db.addLogRows(std::span(burst).first(2)), 1); });
  EXPECT_EQ(db.getcountbytable("SysLOG"), 2);
}

TEST_F(ClientDb, ACommittedBurstOutlivesAKilledProcess) {
  // The child writes and then dies by SIGKILL with its connection open; the parent checks what a
  // new connection sees.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ends without closing anything, as a killed console would: the rows sit in the -wal file.
    try {
      tClientDb db(path, seedHash);
      std::vector<tLogRow> burst;
      for (int i = 0; i < 500; ++i)
        burst.push_back({"10.0.0.9", i, i % 16, 22, 0, tDateTime{2026, 3, 1, 10, 0, i % 60}});
      db.addLogRows(burst);
      // A second commit rewrites the first row as Id 501 with faddr 0, giving n = 501 and max Id
      // 501 while leaving the sum unchanged.
      db.addLogRows(std::span(burst).first(1));
      ::raise(SIGKILL);  // with the connection still open
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must die by the signal; exit code 2 would mean an exception, and 3 would mean the
  // raise returned.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
  EXPECT_TRUE(fs::exists(path + "-wal")) << "the killed writer left its log behind";
  tSqliteDb other(path);
  tDbResult r =
      other.query("select count(*) as n, min(Id) as lo, max(Id) as hi, sum(faddr) as s from SysLOG");
  EXPECT_EQ(std::tuple(r.fieldAsInteger("n"), r.fieldAsInteger("lo"), r.fieldAsInteger("hi"),
                       r.fieldAsInteger("s")),
            std::tuple(int64_t{501}, int64_t{1}, int64_t{501}, int64_t{499 * 500 / 2}));
}

TEST_F(ClientDb, AStoredGroupTooLargeForTheRecordGetsTheFewestRights) {
  tClientDb db(path, seedHash);
  db.execsql("delete from SysUser");
  struct Case {
    const char* stored;  // SQL literal, so REAL and TEXT values reach the reader as a damaged file holds them
    int32_t group;
  };
  // Stored values that fit in int32 are kept, -1 included. Values past int32, such as 2147483648
  // (one above the int32 maximum), and the REAL 1e300 all read as 2, while NULL reads as 0.
  const Case cases[] = {{"0", 0},          {"1", 1},          {"2", 2},
                        {"7", 7},          {"-1", -1},        {"2147483647", 2147483647},
                        {"2147483648", 2}, {"4294967296", 2}, {"-4294967296", 2},
                        {"1e300", 2},      {"NULL", 0}};
  // Ids 0 to 10 follow the case order, and the check pairs users with cases by position.
  int64_t id = 0;
  for (const Case& c : cases)
    db.execsql(std::string("INSERT INTO SysUser(Id,username,usergroup,password) values (?1,'u',") + c.stored +
                   ",'h')",
               {id++});
  tusers users;
  db.inituser(users);
  ASSERT_EQ(users.size(), std::size(cases));
  for (size_t i = 0; i < users.size(); ++i) EXPECT_EQ(users[i].usergroup, cases[i].group) << cases[i].stored;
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
  // The id argument skips the row with that Id: o'brien has Id 1 and the seeded admin has Id 0, so
  // each is hidden only by its own Id.
  const Case cases[] = {
      {"o'brien", -1, true}, {"o'brien", 1, false},   // own account ignored
      {"o'brien", 0, true},  {"O'BRIEN", -1, false},  // names match by their bytes
      {"admin", -1, true},   {"admin", 0, false},    {"' or '1'='1", -1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(db.isuserexist(c.name, c.id), c.exists) << c.name << " " << c.id;
}

TEST_F(ClientDb, MaxIdAndCount) {
  tClientDb db(path, seedHash);
  // Empty tables give 0, so the first insertWithNextId gets Id 1.
  EXPECT_EQ(db.getmaxidbytable("SysLOG"), 0);
  EXPECT_EQ(db.getcountbytable("SysLOG"), 0);
  // SysUser holds only the seeded admin, whose Id is 0.
  EXPECT_EQ(db.getmaxidbytable("SysUser"), 0);
  const int32_t id =
      db.insertWithNextId("SysLOG", "insert into SysLOG (Id, fip) values (?1, ?2)", {std::string("a")});
  EXPECT_EQ(id, 1);
  db.execsql("insert into SysLOG (Id) values (41)");
  // The next Id is the maximum plus one, 41 + 1 = 42, whatever gaps lie below it.
  EXPECT_EQ(db.insertWithNextId("SysLOG", "insert into SysLOG (Id) values (?1)", {}), 42);
  EXPECT_EQ(db.getcountbytable("SysLOG"), 3);
  // A table name that carries more SQL is refused with tDbError.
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
    // faddr 5000000000 is past 32 bits and must read back whole.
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
  // Row 4, one second before the day, is never returned. Row 5's bare next date falls inside a
  // range that ends at day+1, and an empty fip matches every address.
  const Case cases[] = {
      {"", day, day, {2}},  // a bare date sorts before every time of that day
      {"", day, tDateTime{2026, 1, 5, 23, 59, 59}, {1, 2, 3, 6}},
      {"10.0.0.1", day, day.addDays(1), {1, 3, 5, 6}},
      {"10.0.0.9", day, day.addDays(1), {}},
  };
  for (const Case& c : cases) {
    // Prefilled, so the empty result of the last case shows that getlogbytime replaces the list
    // rather than appending to it.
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
  // A bare stored date reads back as midnight of that day.
  EXPECT_EQ(logs[0].ftime, day);

  // A time that cannot be parsed makes the whole read throw instead of skipping the row.
  db.execsql("insert into SysLOG (Id,ftime) values (7,'2026-01-05 garbage')");
  EXPECT_THROW(db.getlogbytime("", logs, day, day.addDays(1)), tDbError);
}

TEST_F(ClientDb, RulesLoadInIdOrderWithFractions) {
  tClientDb db(path, seedHash);
  // A column's number suffix maps to fpowalarms at that number minus one: _1 goes to [0] and _16
  // goes to [15].
  db.execsql(
      "insert into LOGrule (Id, devid, curvlaue_1, curpre_1, powpre_16) values (7, 3, 100.5, 12.5, 20)");
  db.execsql("insert into LOGrule (Id, devid, volvlaue_2) values (2, 3, 48)");
  std::vector<tboxpowalarm> rules;
  db.initrules(rules);
  // Rules come back by Id, 2 before 7, not in insert order.
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].id, 2);
  EXPECT_EQ(rules[0].fpowalarms[1].alarm_power_Voltage_v, 48);
  EXPECT_EQ(rules[1].id, 7);
  EXPECT_EQ(rules[1].devid, 3);
  EXPECT_EQ(rules[1].fpowalarms[0].alarm_power_Current_v, 100.5);
  EXPECT_EQ(rules[1].fpowalarms[0].alarm_power_Current, 12.5);
  EXPECT_EQ(rules[1].fpowalarms[15].alarm_power_Power, 20);
  // Columns the insert does not name read back as 0.
  EXPECT_EQ(rules[1].fpowalarms[15].alarm_power_Power_v, 0);
}

}  // namespace
