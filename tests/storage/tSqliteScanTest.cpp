// The streaming scan: rows handed over one at a time, in the statement's order, and the statement
// usable again after a callback that throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tSqlite.h"

namespace {

// Row 2 holds NULL in both columns. Row 3's name is written with a doubled quote in the SQL
// literal and is stored as a'c.
tSqliteDb filled() {
  tSqliteDb db(":memory:");
  db.exec("create table t (Id INTEGER PRIMARY KEY, name TEXT, n INTEGER)");
  db.exec("insert into t values (1, 'b', 7), (2, NULL, NULL), (3, 'a''c', -4)");
  return db;
}

TEST(tSqliteScan, RowsInOrderWithNullAsZeroOrEmpty) {
  tSqliteDb db = filled();
  std::vector<std::string> seen;
  // With ?1 bound to 2 and descending order, only Id 3 and then Id 2 reach the callback. Row 2's
  // NULLs come back as an empty text and 0.
  db.scan("select name, n from t where Id >= ?1 order by Id desc", {int64_t{2}}, [&](const tDbRow& row) {
    seen.push_back(std::string(row.text(0)) + "/" + std::to_string(row.integer(1)));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a'c/-4", "/0"}));
}

TEST(tSqliteScan, AThrowingCallbackLeavesTheStatementUsable) {
  tSqliteDb db = filled();
  const char* sql = "select n from t order by Id";
  int calls = 0;
  // The callback throws on the first row, so calls stays at 1: the scan stops there and passes the
  // same exception type on.
  EXPECT_THROW(db.scan(sql, {},
                       [&](const tDbRow&) {
                         ++calls;
                         throw std::runtime_error("stop");
                       }),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  std::vector<int64_t> all;
  // The same SQL runs again from the first row and yields all three values, with row 2's NULL read
  // as 0.
  db.scan(sql, {}, [&](const tDbRow& row) { all.push_back(row.integer(0)); });
  EXPECT_EQ(all, (std::vector<int64_t>{7, 0, -4}));
}

TEST(tSqliteScan, AFailingStatementThrowsTheDatabaseError) {
  tSqliteDb db = filled();
  EXPECT_THROW(db.scan("select nothere from t", {}, [](const tDbRow&) {}), tDbError);
}

}  // namespace
