/*
 * Keeps the failed-attempt throttle in one SysThrottle row with the fixed Id 1. The constructor
 * creates the table, load reads that row and save overwrites it. Both catch database errors and
 * report them on stderr instead of passing them on.
 */
#include "tThrottleStore.h"

#include <iostream>

#include "tClientDb.h"

namespace {
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS SysThrottle ([Id] INTEGER PRIMARY KEY,[failures] INTEGER,[lockeduntil] "
    "INTEGER);";
constexpr int64_t kRowId = 1;  // one throttle for the whole installation
}  // namespace

tThrottleStore::tThrottleStore(tClientDb& db) : fdb(db) {
  fdb.execsql(kCreate);
}

tThrottleRecord tThrottleStore::load() const {
  try {
    tDbResult r = fdb.query("select failures, lockeduntil FROM SysThrottle where Id=?1", {kRowId});
    if (r.eof()) return {};
    return {static_cast<int32_t>(r.fieldAsInteger("failures")), r.fieldAsInteger("lockeduntil")};
  } catch (const tDbError& e) {
    std::cerr << "Failed password attempts not read: " << e.what() << '\n';
    return {};
  }
}

bool tThrottleStore::save(const tThrottleRecord& record) {
  try {
    fdb.execsql("INSERT OR REPLACE INTO SysThrottle(Id,failures,lockeduntil) values (?1,?2,?3)",
                {kRowId, int64_t{record.failures}, record.lockedUntil});
    return true;
  } catch (const tDbError& e) {
    std::cerr << "Failed password attempts not stored: " << e.what() << '\n';
    return false;
  }
}
