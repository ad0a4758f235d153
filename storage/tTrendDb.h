#pragma once
// The readings history, its own SQLite file (Trend.dat beside SysDb.dat) so the event log stays small
// and the history can be deleted on its own. Two tables of device rows: TrendMin (one row per device
// and minute) and TrendHour (one row per device and hour); each row holds the buckets of the device's
// ports (TrendBucket.h). Write-ahead logging lets the console read a chart while the recorder writes.
//
// One object is one connection and is used by one thread at a time; the recorder and the console
// each open their own.
#include <cstdint>
#include <string>
#include <vector>

#include "TrendBucket.h"
#include "tSqlite.h"

class tTrendDb {
 public:
  // Opens or creates the file and its tables. Throws tDbError when the file cannot be used (locked,
  // not a database, no such folder).
  explicit tTrendDb(const std::string& path);

  // One transaction: the minute rows (a row already stored for the same device and minute is
  // replaced), the hour rows (merged with a stored row of the same device and hour), then every minute
  // row before `minuteCutoff` and every hour row before `hourCutoff` removed. Throws tDbError and
  // leaves the file as it was when any step fails.
  void write(const std::vector<tTrendRow>& minutes, const std::vector<tTrendRow>& hours, int64_t minuteCutoff,
             int64_t hourCutoff);

  // Rows of one device with from <= t < to, ascending t.
  std::vector<tTrendRow> readMinutes(int32_t devid, int64_t from, int64_t to);
  std::vector<tTrendRow> readHours(int32_t devid, int64_t from, int64_t to);

  int64_t rowCount(bool hours);

  // True when SQLite's message says the file is damaged or not a database at all (as opposed to
  // locked or missing), i.e. waiting will not help.
  static bool isDamaged(const tDbError& e);

 private:
  std::vector<tTrendRow> read(const char* sql, int32_t devid, int64_t from, int64_t to);
  tSqliteDb fdb;
};
