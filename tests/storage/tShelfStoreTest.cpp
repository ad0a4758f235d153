// Shelved alarms in SysDb.dat: the table comes with the first use, rows survive a reopening of the
// file, and those that ended while the program was not running are dropped when it starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <ostream>

#include "tClientDb.h"
#include "tShelfStore.h"

namespace fs = std::filesystem;

// Beside the record, where gtest looks for it.
static void PrintTo(const tShelfRecord& r, std::ostream* os) {
  *os << r.address << " " << r.cause << "/" << r.a << "/" << r.k << " " << r.user << " until "
      << (r.until ? std::to_string(*r.until) : "clear") << " at " << r.at;
}

namespace {

class ShelfStore : public ::testing::Test {
 protected:
  ShelfStore() {
    std::string tmpl = (fs::temp_directory_path() / "tarvelion-shelf-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  ~ShelfStore() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path() const { return (dir / "SysDb.dat").string(); }
  static std::string seed() { return "$argon2id$seed"; }
  static tShelfRecord record(int k, std::optional<int64_t> until, int64_t at) {
    return {"10.0.0.7",       2,     4, k, "Rack 7", "POW " + std::to_string(k) + " no signal", "o'brien",
            "fibre 'repair'", until, at};
  }

  fs::path dir;
};

constexpr int64_t kNow = 1'800'000'000;
constexpr int64_t kHours8 = 8 * 3600;

TEST_F(ShelfStore, AnOlderFileGainsTheTableAndKeepsItsRows) {
  {
    tClientDb db(path(), seed);
    ASSERT_EQ(db.query("select name from sqlite_master where name='AlarmShelf'").count(), 0u);
  }
  tClientDb db(path(), seed);
  tShelfStore store(db);
  EXPECT_EQ(db.query("select name from sqlite_master where type='table' and name='AlarmShelf'").count(), 1u);
  ASSERT_TRUE(store.save({record(1, kNow + 60, kNow)}));
  tShelfStore again(db);
  EXPECT_EQ(again.all().size(), 1u);
}

// Written, the file closed and opened again: the shelves in force come back as they were stored,
// the ended ones are gone from the table too.
TEST_F(ShelfStore, SurvivesAReopeningWithoutTheEndedOnes) {
  // Oldest first.
  const std::vector<tShelfRecord> kept = {record(2, std::nullopt, kNow - 3600),
                                          record(1, kNow + 3600, kNow - 60)};
  {
    tClientDb db(path(), seed);
    tShelfStore store(db);
    ASSERT_TRUE(store.save(kept));
    ASSERT_TRUE(store.save({record(3, kNow, kNow - 7200),             // ended just now
                            record(4, std::nullopt, kNow - kHours8),  // a one-shot at its limit
                            record(5, kNow - 1, kNow - 7200)}));      // ended before
  }
  tClientDb db(path(), seed);
  tShelfStore store(db);
  EXPECT_EQ(store.loadCurrent(kNow, kHours8), kept);
  EXPECT_EQ(store.all(), kept);
}

TEST_F(ShelfStore, OneRowPerConditionAndRemoval) {
  tClientDb db(path(), seed);
  tShelfStore store(db);
  ASSERT_TRUE(store.save({record(1, kNow + 60, kNow), record(2, kNow + 60, kNow)}));
  tShelfRecord again = record(1, std::nullopt, kNow + 5);
  again.user = "bob";
  ASSERT_TRUE(store.save({again}));
  ASSERT_EQ(store.all().size(), 2u);
  EXPECT_EQ(store.all().back(), again);
  // Only the named condition goes; another device's same condition stays.
  tShelfRecord other = record(2, kNow + 60, kNow);
  other.address = "10.0.0.8";
  ASSERT_TRUE(store.save({other}));
  ASSERT_TRUE(store.remove({record(2, std::nullopt, 0)}));
  EXPECT_EQ(store.all(), (std::vector<tShelfRecord>{other, again}));
}

}  // namespace
