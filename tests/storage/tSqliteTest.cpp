/*
 * Tests the SQLite wrapper on in-memory and on-disk databases. The areas covered are bound values,
 * column lookup by name in any case with NULL read as zero or empty, REAL-to-integer reads that
 * match SQLite's own cast, and error texts. It also checks recovery of a statement after a
 * failure, a moved connection, scoped transactions, a statement interrupted from another thread,
 * the checkpoint on close and a size limit reported as full. Each test builds its own connection,
 * so no test depends on another's state.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <limits>
#include <string>

#include "tDbTransaction.h"
#include "tSqlite.h"

namespace {

// Every test gets an empty table t with an integer key, a text, an integer and a real column.
tSqliteDb memoryDb() {
  tSqliteDb db(":memory:");
  db.exec("create table t (Id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL)");
  return db;
}

TEST(tSqlite, ColumnsByAnyCaseAndNullAsZeroOrEmpty) {
  tSqliteDb db = memoryDb();
  // Values bind to ?1..?4 in order. The second insert sets only Id, so the other three columns of
  // row 2 are NULL.
  db.exec("insert into t (Id, name, n, r) values (?1, ?2, ?3, ?4)",
          {int64_t{1}, std::string("a'b"), int64_t{7}, 2.5});
  db.exec("insert into t (Id) values (2)");
  tDbResult r = db.query("select * from t order by Id");
  ASSERT_EQ(r.count(), 2u);
  // Lookup ignores case: "NAME", "R" and "id" all find their columns.
  EXPECT_EQ(r.fieldAsString("NAME"), "a'b");
  EXPECT_EQ(r.fieldAsInteger("n"), 7);
  EXPECT_DOUBLE_EQ(r.fieldAsDouble("R"), 2.5);
  EXPECT_EQ(r.fieldAsInteger("id"), 1);
  // The first next moves to row 2. The second passes the last row, so eof then reports true.
  r.next();
  EXPECT_TRUE(r.fieldIsNull("name"));
  EXPECT_EQ(r.fieldAsString("name"), "");
  EXPECT_EQ(r.fieldAsInteger("n"), 0);
  EXPECT_EQ(r.fieldAsDouble("r"), 0.0);
  r.next();
  EXPECT_TRUE(r.eof());
}

// A file edited by hand or damaged may hold a REAL where an integer is read: it converts as SQLite
// converts it, with no undefined cast of a value beyond the integer range.
TEST(tSqlite, RealReadAsIntegerTowardZeroAndClampedToTheRange) {
  tSqliteDb db = memoryDb();
  const struct {
    double stored;
    int64_t read;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {9223372036854775808.0, INT64_MAX},
      {-9223372036854775808.0, INT64_MIN},
      {std::numeric_limits<double>::infinity(), INT64_MAX},
      {-std::numeric_limits<double>::infinity(), INT64_MIN},
  };
  // Ids are pre-incremented from 0, so case k is stored at Id k and is read back in array order.
  int64_t id = 0;
  for (const auto& c : cases) db.exec("insert into t (Id, r) values (?1, ?2)", {++id, c.stored});
  tDbResult r = db.query("select Id, r from t order by Id");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Reads go toward zero and clamp at the ends: 2.9 gives 2, -2.9 gives -2, and 1e300 gives
    // INT64_MAX.
    EXPECT_EQ(r.fieldAsInteger("r"), c.read);
    // Each value must equal SQLite's own cast of the same row, including the infinities and the
    // values at plus and minus 2^63.
    EXPECT_EQ(r.fieldAsInteger("r"),
              db.query("select cast(r as integer) as i from t where Id = ?1", {r.fieldAsInteger("Id")})
                  .fieldAsInteger("i"));
    r.next();
  }
}

TEST(tSqlite, UnknownFieldNamesItself) {
  tSqliteDb db = memoryDb();
  db.exec("insert into t (Id) values (1)");
  tDbResult r = db.query("select Id from t");
  try {
    // An unknown name must throw tDbError, with the name after a fixed text. Reaching FAIL means
    // nothing was thrown.
    r.fieldAsInteger("nosuch");
    FAIL() << "no error";
  } catch (const tDbError& e) {
    EXPECT_STREQ(e.what(), "Field not found in dataset: nosuch");
  }
}

TEST(tSqlite, OnlyTheFirstStatementRuns) {
  tSqliteDb db = memoryDb();
  // Two statements are joined by a semicolon. Only the first insert runs and no error is raised,
  // so the count is 1.
  db.exec("insert into t (Id) values (1); insert into t (Id) values (2)");
  EXPECT_EQ(db.query("select count(*) as c from t").fieldAsInteger("c"), 1);
}

TEST(tSqlite, ErrorTextsNameStepCodeStatementAndMessage) {
  tSqliteDb db = memoryDb();
  db.exec("insert into t (Id) values (1)");
  struct Case {
    const char* sql;
    const char* step;
    const char* code;
    const char* message;
  };
  // Two cases fail while preparing (a syntax error and an unknown table). The third fails while
  // executing, because Id 1 was inserted above.
  const Case cases[] = {
      {"selec nonsense", "Could not prepare SQL statement", "[1: SQL logic error]", "syntax error"},
      {"select * from missing", "Could not prepare SQL statement", "[1: SQL logic error]",
       "no such table: missing"},
      {"insert into t (Id) values (1)", "Error executing SQL statement", "[19: constraint failed]",
       "UNIQUE constraint failed: t.Id"},
  };
  for (const Case& c : cases) {
    try {
      db.exec(c.sql);
      ADD_FAILURE() << "no error for " << c.sql;
    } catch (const tDbError& e) {
      const std::string text = e.what();
      // rfind at position 0 matches only at the start, so the step text must begin the message.
      // The code, the SQL and SQLite's message may appear anywhere.
      EXPECT_EQ(text.rfind(c.step, 0), 0u) << text;
      EXPECT_NE(text.find(c.code), std::string::npos) << text;
      EXPECT_NE(text.find(c.sql), std::string::npos) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
  }
}

TEST(tSqlite, ARepeatedStatementRecoversFromAFailure) {
  tSqliteDb db = memoryDb();
  const char* insert = "insert into t (Id, name) values (?1, ?2)";
  db.exec(insert, {int64_t{1}, std::string("a")});
  // Id 1 already exists, so this run of the statement fails on the unique key.
  EXPECT_THROW(db.exec(insert, {int64_t{1}, std::string("b")}), tDbError);
  db.exec(insert, {int64_t{2}});  // fewer values than last time: the rest is NULL, not left over
  tDbResult r = db.query("select * from t where Id=?1", {int64_t{2}});
  ASSERT_EQ(r.count(), 1u);
  EXPECT_TRUE(r.fieldIsNull("name"));
  // Row 1 still holds its first name; the failed insert changed nothing.
  EXPECT_EQ(db.query("select * from t where Id=?1", {int64_t{1}}).fieldAsString("name"), "a");
}

TEST(tSqlite, MovedConnectionStaysUsable) {
  tSqliteDb a = memoryDb();
  // After the move, a holds no connection: isOpen is false and exec on it throws tDbError. b keeps
  // the table made through a.
  tSqliteDb b(std::move(a));
  EXPECT_FALSE(a.isOpen());
  b.exec("insert into t (Id) values (5)");
  // The column is named after its expression, and the case-insensitive lookup finds it as
  // "MAX(ID)".
  EXPECT_EQ(b.query("select max(Id) from t").fieldAsInteger("MAX(ID)"), 5);
  EXPECT_THROW(a.exec("select 1"), tDbError);
}

TEST(tDbTransaction, CommitKeepsEveryRowAndAnAbandonedScopeKeepsNone) {
  tSqliteDb db = memoryDb();
  {
    tDbTransaction tx(db);
    db.exec("insert into t (Id) values (1)");
    db.exec("insert into t (Id) values (2)");
    tx.commit();
  }
  try {
    // The duplicate key throws out of the scope before commit, so tx ends uncommitted and row 3 is
    // gone as well: the count stays 2 and the max stays 2.
    tDbTransaction tx(db);
    db.exec("insert into t (Id) values (3)");
    db.exec("insert into t (Id) values (1)");  // duplicate key: throws before commit
    tx.commit();
    FAIL() << "duplicate key was accepted";
  } catch (const tDbError&) {
  }
  tDbResult r = db.query("select count(*) as n, max(Id) as m from t");
  EXPECT_EQ(r.fieldAsInteger("n"), 2);
  EXPECT_EQ(r.fieldAsInteger("m"), 2);
  // The connection is out of the transaction again: a new one can begin.
  tDbTransaction again(db);
  again.commit();
}

}  // namespace

namespace {

// A statement that runs for minutes unless something stops it.
constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1000000000000) SELECT count(*) "
    "AS n FROM c";

TEST(tSqliteInterrupt, EndsARunningStatementOnAnotherThreadUntilResumed) {
  tSqliteDb db = memoryDb();
  // The worker sets the promise just before its query, so interrupt may land before or during the
  // query. Either way the query is stopped, because the interrupted state lasts until resume.
  std::promise<void> running;
  std::future<void> runningNow = running.get_future();
  std::future<std::string> outcome = std::async(std::launch::async, [&] {
    running.set_value();
    try {
      db.query(kEndless);
      return std::string("finished");
    } catch (const tDbInterrupted& e) {
      return std::string("interrupted: ") + e.what();
    } catch (const tDbError& e) {
      return std::string("other error: ") + e.what();
    }
  });
  runningNow.wait();
  // Called from the main thread while the worker's query runs.
  db.interrupt();
  // Allows 20 seconds; the endless statement would otherwise run for minutes.
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "not stopped";
  const std::string text = outcome.get();
  EXPECT_EQ(text.rfind("interrupted: ", 0), 0u) << text;
  EXPECT_TRUE(db.interrupted());
  // The interrupted state persists, so even a new, short statement is refused until resume clears
  // it.
  EXPECT_THROW(db.exec("insert into t (Id) values (1)"), tDbInterrupted) << "refused until resumed";
  db.resume();
  db.exec("insert into t (Id) values (1)");
  EXPECT_EQ(db.query("select count(*) as n from t").fieldAsInteger("n"), 1);
}

// The transaction's own rollback still runs while the connection is interrupted.
TEST(tSqliteInterrupt, AStoppedTransactionLeavesNothing) {
  tSqliteDb db = memoryDb();
  {
    tDbTransaction tx(db);
    db.exec("insert into t (Id) values (1)");
    db.interrupt();
    // The interrupted connection refuses this insert. tx then leaves its scope without a commit,
    // and its rollback removes row 1 even while the connection is still interrupted.
    EXPECT_THROW(db.exec("insert into t (Id) values (2)"), tDbInterrupted);
  }
  EXPECT_FALSE(db.inTransaction());
  db.resume();
  EXPECT_EQ(db.query("select count(*) as n from t").fieldAsInteger("n"), 0);
}

// Shutdown interrupts the connection before the workers are joined; closing it afterwards must still
// fold the write-ahead log back into the file and remove it.
TEST(tSqliteInterrupt, AnInterruptedConnectionStillCheckpointsOnClose) {
  // The process id in the name keeps concurrent runs from sharing one file.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tsqlite-wal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "w.dat";
  {
    tSqliteDb db(file.string());
    // In WAL mode, writes go to a "-wal" file beside the database until a checkpoint, so that file
    // exists after the insert.
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("create table t (Id INTEGER PRIMARY KEY)");
    db.exec("insert into t (Id) values (1)");
    ASSERT_TRUE(std::filesystem::exists(file.string() + "-wal"));
    // Interrupted before the destructor closes the connection. The close must still checkpoint and
    // remove the log.
    db.interrupt();
  }
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal")) << "the log was left behind";
  {
    // Reopening shows the row reached the main file.
    tSqliteDb db(file.string());
    EXPECT_EQ(db.query("select count(*) as n from t").fieldAsInteger("n"), 1);
  }
  std::filesystem::remove_all(dir);
}

TEST(tSqliteFull, AWritePastTheSizeLimitIsRefusedAsFull) {
  tSqliteDb db = memoryDb();
  const int64_t pages = db.query("PRAGMA page_count").fieldAsInteger("page_count");
  // Allows one page beyond the current size, and a 64 KiB value cannot fit in one added page.
  db.exec("PRAGMA max_page_count = " + std::to_string(pages + 1));
  const std::string blob(64 << 10, 'x');
  try {
    db.exec("insert into t (Id, name) values (1, ?1)", {blob});
    FAIL() << "written past the limit";
  } catch (const tDbFull& e) {
    EXPECT_NE(std::string(e.what()).find("full"), std::string::npos) << e.what();
  }
  // The refused insert leaves no row behind.
  EXPECT_EQ(db.query("select count(*) as n from t").fieldAsInteger("n"), 0);
  // With the limit raised, the same write succeeds, so the full state does not stick to the
  // connection.
  db.exec("PRAGMA max_page_count = 100000");
  db.exec("insert into t (Id, name) values (1, ?1)", {blob});
  EXPECT_EQ(db.query("select count(*) as n from t").fieldAsInteger("n"), 1);
}

}  // namespace
