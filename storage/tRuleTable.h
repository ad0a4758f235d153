#pragma once
// Table LOGrule, the power-alarm rules: one row per device, 16 ports x 6 settings. Every statement
// that names its columns is here. Values are bound; the percentages are stored as typed.
#include <cstdint>
#include <vector>

#include "MemoryRecords.h"

class tClientDb;
class tSqliteDb;

class tRuleTable {
 public:
  explicit tRuleTable(tClientDb& db) : fdb(db) {}

  static void createTable(tSqliteDb& db);

  // Rows in ascending id: devid, id and the 16 x 6 settings (limits are not derived here).
  void load(std::vector<tboxpowalarm>& rules);
  // Inserts devid and the 96 settings; returns the largest Id afterwards (the row just written),
  // read under the database lock together with the insert.
  int32_t insert(const tboxpowalarm& rule);
  // Rewrites the 96 settings of the row rule.id.
  void update(const tboxpowalarm& rule);
  void remove(int32_t id);

 private:
  tClientDb& fdb;
};
