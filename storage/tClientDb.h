#pragma once
// The one connection to SysDb.dat: creates missing tables with their seed rows,
// and offers the reads the program uses. Every value reaches SQLite as a bound
// parameter. One lock serialises the connection across threads; operations that
// must be atomic (choosing max(Id)+1 and inserting) run under it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "MemoryRecords.h"
#include "tLogRow.h"
#include "tLogStore.h"
#include "tRuleTable.h"
#include "tSettingsStore.h"
#include "tSqlite.h"
#include "tUserStore.h"
#include "tWalCheckpointer.h"

class tClientDb {
 public:
  // Opens or creates `path` (a new file is created 0600: it holds password hashes, and SQLite gives
  // its -wal, -shm and -journal files the same mode). The connection journals in WAL mode, so other
  // programs can read the file while this one writes; one writer at a time. `seedAdminPasswordHash` is asked
  // for the administrator's password hash only when SysUser is created (the seed row stores that hash).
  // Throws tDbError ("Failed to open database ...") when the file cannot be used.
  tClientDb(const std::string& path, const std::function<std::string()>& seedAdminPasswordHash);
  ~tClientDb();

  // One statement with bound values (?1, ?2, ...).
  void execsql(std::string_view sql, const std::vector<tDbValue>& params = {});
  // All rows of a query, held in memory.
  tDbResult query(std::string_view sql, const std::vector<tDbValue>& params = {});
  // Each row of a query handed to `row` as it is read (see tSqliteDb::scan), under the lock.
  void scan(std::string_view sql, const std::vector<tDbValue>& params,
            const std::function<void(const tDbRow&)>& row);
  // Under the lock and in one transaction: Id := max(Id) of `table` + 1, then `sql` executed with Id
  // bound as ?1 and `params` as ?2, ?3, ... Returns the Id.
  int32_t insertWithNextId(std::string_view table, std::string_view sql, const std::vector<tDbValue>& params);
  // Appends the rows to SysLOG in one transaction, in order, with Ids max(Id)+1, +2, ... and each
  // row's own time. All rows land or none does (tDbError). Returns the first Id (0 for no rows).
  int32_t addLogRows(std::span<const tLogRow> rows);

  void initsys(tsysrun& sysrun);
  void inituser(tusers& users);
  void getlogbytime(std::string_view fip, tsyslogs& logs, const tDateTime& start, const tDateTime& end);
  int32_t getmaxidbytable(std::string_view table);
  int64_t getcountbytable(std::string_view table);
  bool isuserexist(std::string_view name, int32_t id);  // id -1: any account
  // Rows of LOGrule in ascending id: devid, id and the 16 x 6 settings (limits are not derived here).
  void initrules(std::vector<tboxpowalarm>& rules);

  // Runs `body` (which calls this object's statements) as one transaction under the lock: every
  // statement lands or none does; a throwing body rolls back and the error goes on to the caller.
  void inTransaction(const std::function<void()>& body);

  // The stores: each table's statements in one place.
  tLogStore& log() { return flog; }
  tUserStore& users() { return fusers; }
  tSettingsStore& settings() { return fsettings; }
  tRuleTable& rules() { return frules; }

  // Ends the statement in progress on any thread (tDbInterrupted) and refuses new ones until
  // resume(). Takes no lock: it is meant for the moment another thread holds the connection.
  void interrupt();
  void resume();
  // True while the file refuses writes for lack of space (reported once on stderr).
  bool outOfSpace() const { return fout_of_space.load(); }

  // Checkpoints of the write-ahead log made so far by the background checkpointer.
  int64_t walCheckpoints() const { return fcheckpointer ? fcheckpointer->checkpoints() : 0; }

  // Whether the file has the table (any case), as an older file may not.
  bool tableExists(std::string_view name);
  // Adds the nullable site column `fsite` to one of the tables that carry a site (SysLOG, SysAudit,
  // LOGrule, AlarmShelf, MaintenanceWindow) when the file's table lacks it; rows already there are
  // the main site's (NULL). Throws tDbError.
  void addSiteColumn(std::string_view table);

  // Holds the connection for a sequence of calls that must not interleave with other threads.
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(fmutex); }

 private:
  void createSchema(const std::function<std::string()>& seedAdminPasswordHash);
  void startCheckpointer(const std::string& path);
  void watchSpace(const std::function<void()>& write);
  std::string fpath;
  std::atomic<bool> fout_of_space{false};
  int fwriteDepth = 0;  // under fmutex
  tLogStore flog;
  tUserStore fusers;
  tSettingsStore fsettings;
  tRuleTable frules;
  std::recursive_mutex fmutex;
  tSqliteDb sldb;
  std::unique_ptr<tWalCheckpointer> fcheckpointer;  // after sldb: stopped before the connection closes
};
