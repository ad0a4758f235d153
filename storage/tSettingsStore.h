#pragma once
// Table SysTb, the local parameters (server port, log size kept at start-up, silence limit):
// every statement that reads or writes it.
#include <cstdint>

#include "MemoryRecords.h"

class tClientDb;
class tSqliteDb;

class tSettingsStore {
 public:
  explicit tSettingsStore(tClientDb& db) : fdb(db) {}

  // Creates the table with its one row (8088, 10000, 3, 1).
  static void createTable(tSqliteDb& db);

  // Copies the first row's portnum, logclear, offtime and querytime; no row leaves `sysrun` as it is.
  void load(tsysrun& sysrun);
  // Writes the four values into every row.
  void save(int32_t portnum, int32_t offtime, int32_t logclear, int32_t querytime);

 private:
  tClientDb& fdb;
};
