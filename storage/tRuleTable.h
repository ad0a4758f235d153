#pragma once
// Table LOGrule, the power-alarm rules: one row per device, 16 ports x 6 settings. Every statement
// that names its columns is here. Values are bound; the percentages are stored as typed.
#include <cstdint>
#include <string_view>
#include <vector>

#include "MemoryRecords.h"

class tClientDb;
class tSqliteDb;

class tRuleTable {
 public:
  explicit tRuleTable(tClientDb& db) : fdb(db) {}

  static void createTable(tSqliteDb& db);

  // Rows of the main site in ascending id: devid, id and the 16 x 6 settings (limits are not
  // derived here). Device ids are a site's own, so each site's rules are loaded apart.
  void load(std::vector<tboxpowalarm>& rules);
  // The same for one site ("" is the main site). Throws tDbError for a key that is not valid.
  void load(std::string_view site, std::vector<tboxpowalarm>& rules);
  // Inserts devid and the 96 settings for the main site; returns the largest Id afterwards (the row
  // just written), read under the database lock together with the insert.
  int32_t insert(const tboxpowalarm& rule);
  // The same for a device of `site` ("" is the main site).
  int32_t insert(const tboxpowalarm& rule, std::string_view site);
  // Rewrites the 96 settings of the row rule.id (its device and site stay).
  void update(const tboxpowalarm& rule);
  void remove(int32_t id);

 private:
  tClientDb& fdb;
};
