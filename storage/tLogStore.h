#pragma once
// Table SysLOG, the event log: every statement that reads or writes it. Values travel as bound
// parameters; Ids are the largest Id plus one, chosen under the database lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "MemoryRecords.h"
#include "SiteKey.h"
#include "tLogRow.h"

class tClientDb;
class tDbRow;
class tSqliteDb;

// How the oldest rows are removed: slice by slice, each slice its own short write, so that the
// other threads' event rows wait at most one slice for the write lock.
struct tLogTrimOptions {
  std::chrono::milliseconds budget{100};  // longest a slice may hold the write lock
  int64_t firstSlice = 1000;              // rows in the first slice; later ones follow the time taken
  int64_t maxSlice = 200000;
  std::function<bool()> stop;                 // asked between slices: true ends the trimming early
  std::function<void(int64_t rows)> onSlice;  // told before each slice of how many rows it removes
};

// A power-alarm row as the trend chart marks it.
struct tPowerEventRow {
  int fevent = 0;
  int64_t faddr = 0;
  std::string ftime;  // as stored
};

// The site of each row a log query returns, in the rows' order ("" for the main site).
using tLogSites = std::vector<std::string>;

class tLogStore {
 public:
  explicit tLogStore(tClientDb& db) : fdb(db) {}

  // Creates the table and its time index (the index also on an older file that lacks it).
  static void createTable(tSqliteDb& db);
  static void createIndexes(tSqliteDb& db);

  // Appends one row with Id max+1 and returns the Id. Throws tDbError; nothing is stored then.
  int32_t add(const tLogRow& row);
  // Appends the rows in one transaction, in order, with Ids max+1, max+2, ... All rows or none.
  // Returns the first Id (0 for no rows).
  int32_t addRows(std::span<const tLogRow> rows);

  // Rows with start <= ftime <= end (and of one object when fip is not empty), ascending Id, of
  // every site.
  void getlogbytime(std::string_view fip, tsyslogs& logs, const tDateTime& start, const tDateTime& end);
  // The same of the sites `filter` names, with each row's site in `sites` (sites[i] is that of logs[i]).
  // Throws tDbError for a filter whose key is not valid.
  void getlogbytime(std::string_view fip, tsyslogs& logs, tLogSites& sites, const tDateTime& start,
                    const tDateTime& end, const tSiteFilter& filter);
  // Each row with from <= ftime < to (stored time texts) of the sites `filter` names, in time order,
  // handed to `row` as it is read (columns fip, faddr, fport, fevent, flevel, ftime, fsite), without
  // holding the period in memory.
  void scanPeriod(std::string_view from, std::string_view to, const std::function<void(const tDbRow&)>& row,
                  const tSiteFilter& filter = tSiteFilter::all());
  // Power-alarm rows (raised and cleared) of one PoC port since `since` (stored time text) of the
  // sites `filter` names, oldest first.
  std::vector<tPowerEventRow> powerEvents(std::string_view fip, int32_t fport, std::string_view since,
                                          int firstKind, int lastKind,
                                          const tSiteFilter& filter = tSiteFilter::all());

  // Start-up trimming: with at least `logclear` rows, deletes every row whose Id is below max - logclear.
  void trim(int32_t logclear);
  // Deletes the oldest rows so that `keep` remain (rows written meanwhile come on top and stay).
  // Returns the number of rows removed. Throws tDbError (tDbInterrupted when stopped mid-slice).
  int64_t keepNewest(int64_t keep, const tLogTrimOptions& options = {});
  // The operator's delete in the viewer: the rows of these Ids, all or none.
  void remove(std::span<const int32_t> ids);

 private:
  tClientDb& fdb;
};
