/*
 * Tests the SysLOG store of tClientDb on a new database file in a fresh temporary directory:
 * trimming to the newest rows in slices, letting another connection write between slices, stopping
 * by request or by interrupt, and refusing writes once the file may not grow. The LogStore fixture
 * opens the database in its constructor and closes it before the directory is deleted. fill and
 * ids write and read only the Id column, so each test compares plain Id lists. FullDisk adds a
 * page cap that makes the file act as if the disk were full.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tClientDb.h"

namespace fs = std::filesystem;

namespace {

class LogStore : public ::testing::Test {
 protected:
  LogStore() {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, which tmpl.data()
    // gives; the result is the created directory.
    std::string tmpl = (fs::temp_directory_path() / "tarvelion-log-XXXXXX").string();
    fdir = mkdtemp(tmpl.data());
    fdb =
        std::make_unique<tClientDb>((fdir / "SysDb.dat").string(), [] { return std::string("$argon2id$x"); });
  }
  ~LogStore() override {
    // The database is closed before remove_all so the file is not open while its directory is
    // deleted; the error_code overload keeps cleanup from throwing.
    fdb.reset();
    std::error_code ec;
    fs::remove_all(fdir, ec);
  }
  tClientDb& db() { return *fdb; }
  std::string path() const { return (fdir / "SysDb.dat").string(); }

  // Rows with Id 1..n in one statement.
  void fill(int64_t n) {
    // The recursive CTE yields x = 1..?1, so n = 3 inserts Ids 1, 2 and 3, with every other column
    // the same.
    db().execsql(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<?1) "
        "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) SELECT x,'10.0.0.1',0,0,1,0,'2026-01-01' "
        "FROM c",
        {n});
  }
  std::vector<int64_t> ids() {
    std::vector<int64_t> out;
    for (tDbResult r = db().query("select Id from SysLOG order by Id"); !r.eof(); r.next())
      out.push_back(r.fieldAsInteger("Id"));
    return out;
  }
  static std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> v;
    for (int64_t i = from; i <= to; ++i) v.push_back(i);
    return v;
  }
  static tLogRow row(const std::string& fip) { return {fip, 0, 0, 2, 0, tDateTime{2026, 1, 5, 8, 0, 0}}; }

  fs::path fdir;
  std::unique_ptr<tClientDb> fdb;
};

TEST_F(LogStore, KeepNewestRemovesTheOldestRowsOnly) {
  struct Case {
    int64_t rows, keep;
    int64_t removed, keptFrom;
  };
  // Each case gives rows filled, rows kept, rows expected removed and the first Id that stays:
  // 1000 rows keeping 100 removes 900 and leaves Ids 901..1000.
  const Case cases[] = {
      {1000, 100, 900, 901},
      {100, 100, 0, 1},  // exactly at the mark: nothing goes
      {50, 100, 0, 1},
      {10, 0, 10, 11},  // keep nothing: all go
  };
  for (const Case& c : cases) {
    // The table is emptied for each case so Ids restart at 1 and no case sees another's rows.
    db().execsql("delete from SysLOG");
    fill(c.rows);
    // Small slices make even 1000 rows take several slices.
    tLogTrimOptions small;
    small.firstSlice = 16;
    small.maxSlice = 64;
    EXPECT_EQ(db().log().keepNewest(c.keep, small), c.removed) << c.rows << " rows, keep " << c.keep;
    EXPECT_EQ(ids(), range(c.keptFrom, c.rows)) << c.rows << " rows, keep " << c.keep;
  }
}

TEST_F(LogStore, KeepNewestWorksInSlicesAndLetsOtherWritersInBetween) {
  fill(1000);
  // If the trim still held the write lock inside onSlice, this connection's insert would throw, so
  // each successful insert shows the lock is free between slices.
  tSqliteDb other(path());  // no busy wait: a held write lock fails at once
  std::vector<int64_t> slices;
  tLogTrimOptions o;
  o.firstSlice = 50;
  o.maxSlice = 100;
  o.onSlice = [&](int64_t rows) {
    slices.push_back(rows);
    // Another program writes between two slices: the write lock is free.
    other.exec("insert into SysLOG (Id, fip, ftime) values (?1, 'other', '2026-01-02')",
               {int64_t{5000 + static_cast<int64_t>(slices.size())}});
  };
  EXPECT_EQ(db().log().keepNewest(100, o), 900);
  // Removing 900 rows in slices of at most 100 takes at least 9 slices.
  ASSERT_GE(slices.size(), 9u);
  int64_t total = 0;
  for (int64_t s : slices) {
    EXPECT_LE(s, 100);
    total += s;
  }
  EXPECT_EQ(total, 900);
  // The other connection's Ids start at 5001, above every filled Id, so they follow 901..1000 in
  // Id order.
  std::vector<int64_t> expected = range(901, 1000);
  for (size_t i = 1; i <= slices.size(); ++i) expected.push_back(5000 + static_cast<int64_t>(i));
  EXPECT_EQ(ids(), expected) << "the newest rows and every row written meanwhile stay";
}

TEST_F(LogStore, KeepNewestStopsBetweenSlicesWhenAsked) {
  fill(100);
  int calls = 0;
  tLogTrimOptions o;
  o.firstSlice = o.maxSlice = 10;
  // After the third slice stop returns true, so three slices of 10 go (30 rows) and Ids 31..100
  // stay.
  o.stop = [&] { return calls == 3; };
  o.onSlice = [&](int64_t) { ++calls; };
  EXPECT_EQ(db().log().keepNewest(0, o), 30);
  EXPECT_EQ(ids(), range(31, 100));
}

TEST_F(LogStore, KeepNewestStoppedMidSliceKeepsTheSlice) {
  fill(100);
  tLogTrimOptions o;
  o.firstSlice = o.maxSlice = 10;
  // The interrupt comes during the first slice's callback; since all 100 Ids remain, that slice's
  // delete is undone, not kept.
  o.onSlice = [&](int64_t) { db().interrupt(); };
  EXPECT_THROW(db().log().keepNewest(0, o), tDbInterrupted);
  // The interrupt must be cleared before ids() can query again.
  db().resume();
  EXPECT_EQ(ids(), range(1, 100));
}

// The file is limited to its present size, as a full disk would leave it.
class FullDisk : public LogStore {
 protected:
  void limitToPresentSize() {
    // Setting max_page_count to the current page count means any write that needs a new page
    // fails.
    const int64_t pages = db().query("PRAGMA page_count").fieldAsInteger("page_count");
    db().execsql("PRAGMA max_page_count = " + std::to_string(pages));
  }
  // Rows until the file refuses one; returns how many went in.
  int64_t writeUntilFull() {
    // A 4000-character fip fills most of a page per row, so the cap is reached within few rows;
    // 10000 only bounds the loop.
    const tLogRow big{std::string(4000, 'x'), 0, 0, 2, 0, tDateTime{2026, 1, 5, 8, 0, 0}};
    for (int64_t n = 0; n < 10000; ++n) {
      try {
        db().log().add(big);
      } catch (const tDbFull&) {
        return n;
      }
    }
    ADD_FAILURE() << "never full";
    return -1;
  }
  static size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Searching again from at + 1 also counts overlapping occurrences.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(FullDisk, ARefusedWriteIsReportedOnceStoresNothingAndWritingResumes) {
  limitToPresentSize();
  // stderr is captured across the whole sequence, so the counts at the end cover every report
  // made.
  testing::internal::CaptureStderr();
  const int64_t written = writeUntilFull();
  const int64_t stored = db().getcountbytable("SysLOG");
  // The row whose add threw tDbFull is not in the table.
  EXPECT_EQ(stored, written) << "every row that was refused is absent";
  const std::vector<tLogRow> burst(3, tLogRow{std::string(4000, 'b'), 0, 0, 2, 0, tDateTime{}});
  const std::function<void()> refused[] = {
      [&] {
        db().log().add({std::string(4000, 's'), 0, 0, 2, 0, tDateTime{}});
      },
      [&] { db().log().addRows(burst); },
  };
  // A single add and a batch of three are each refused as a whole, leaving the row count
  // unchanged.
  for (const auto& write : refused) {
    EXPECT_THROW(write(), tDbFull);
    EXPECT_EQ(db().getcountbytable("SysLOG"), stored) << "a refused write leaves no row";
  }
  EXPECT_TRUE(db().outOfSpace());
  // Raising the cap lets the next add succeed, which clears outOfSpace and prints the "writable
  // again" report.
  db().execsql("PRAGMA max_page_count = 1000000");
  const int32_t id = db().log().add(row("after"));
  const std::string report = testing::internal::GetCapturedStderr();
  // Several refused writes still give a single "nothing more is stored" report.
  EXPECT_EQ(occurrences(report, "nothing more is stored"), 1u) << report;
  EXPECT_EQ(occurrences(report, "writable again"), 1u) << report;
  EXPECT_FALSE(db().outOfSpace());
  EXPECT_EQ(db().query("select fip from SysLOG where Id=?1", {int64_t{id}}).fieldAsString("fip"), "after");
  EXPECT_EQ(db().getcountbytable("SysLOG"), stored + 1);
}

}  // namespace
