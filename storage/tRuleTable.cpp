/*
 * Holds the LOGrule statements: the settings of 16 ports, six columns each, stored flat in one row
 * per rule. The statement texts are generated from kColumns, and appendSettings binds the values
 * in the same port-then-column order, so the two must change together. Rules are read for one site
 * at a time, and inserts leave the Id for SQLite to assign.
 */
#include "tRuleTable.h"

#include <array>
#include <string>

#include "SiteKey.h"
#include "tClientDb.h"
#include "tSqlite.h"

namespace {

constexpr int kPorts = 16;
// The six columns of one port in table order, each followed by the port number.
const char* const kColumns[6] = {"curvlaue_", "curpre_", "volvlaue_", "volpre_", "powvlaue_", "powpre_"};

// Produces Id and devid, then for each port 1..16 the columns curvlaue_1 REAL, curpre_1 INTEGER
// and so on up to powpre_1 INTEGER: 98 columns in all.
std::string createStatement() {
  std::string sql = "CREATE TABLE LOGrule ([Id] INTEGER PRIMARY KEY,[devid] INTEGER,";
  for (int n = 1; n <= kPorts; ++n) {
    const std::string p = std::to_string(n);
    if (n > 1) sql += ",";
    sql += "[curvlaue_" + p + "] REAL,[curpre_" + p + "] INTEGER, [volvlaue_" + p + "] REAL,[volpre_" + p +
           "] INTEGER,[powvlaue_" + p + "] REAL,[powpre_" + p + "] INTEGER";
  }
  sql += " );";
  return sql;
}

// The main site's rules keep the statement of the time before sites (fsite stays NULL).
std::string insertStatement(bool sited) {
  // devid is ?1, and the k-th column of port n (k counted from 0) is ?(2 + 6(n-1) + k), so
  // powpre_16 is ?97; the sited form adds fsite as ?98.
  std::string cols = "insert into LOGrule (devid";
  std::string marks = ") values (?1";
  int param = 2;
  for (int n = 1; n <= kPorts; ++n) {
    for (const char* c : kColumns) {
      cols += ", [" + std::string(c) + std::to_string(n) + "]";
      marks += ",?" + std::to_string(param++);
    }
  }
  if (!sited) return cols + marks + ")";
  return cols + ", fsite" + marks + ",?" + std::to_string(param) + ")";
}

// The 96 settings take ?1..?96 in the same order as the insert, and the row's id is ?97.
std::string updateStatement() {
  std::string sql = "update LOGrule  set ";
  int param = 1;
  for (int n = 1; n <= kPorts; ++n) {
    for (const char* c : kColumns) {
      if (param > 1) sql += ",";
      sql += std::string(c) + std::to_string(n) + "=?" + std::to_string(param++);
    }
  }
  return sql + " where id=?" + std::to_string(param);
}

void appendSettings(std::vector<tDbValue>& values, const tboxpowalarm& rule) {
  // For each port the order is current, voltage, power, each given as its value column and then
  // its pre column, which is the order of kColumns.
  for (const tpowalarm& a : rule.fpowalarms) {
    values.insert(values.end(), {a.alarm_power_Current_v, a.alarm_power_Current, a.alarm_power_Voltage_v,
                                 a.alarm_power_Voltage, a.alarm_power_Power_v, a.alarm_power_Power});
  }
}

}  // namespace

void tRuleTable::createTable(tSqliteDb& db) {
  db.exec(createStatement());
}

void tRuleTable::load(std::vector<tboxpowalarm>& rules) {
  load({}, rules);
}

void tRuleTable::load(std::string_view site, std::vector<tboxpowalarm>& rules) {
  std::vector<tDbValue> params;
  // An empty site selects the main site's rules; `where 1` lets the site clause follow whatever it
  // contains.
  const std::string sites = siteCondition(tSiteFilter::only(site), params);
  tDbResult r = fdb.query("select * FROM LOGrule where 1" + sites + " order by id ", params);
  // With no rows the caller's vector is left as it was, not emptied.
  if (r.count() == 0) return;
  // The row count sizes the vector, and the loop then walks the result and the vector in step.
  rules.assign(r.count(), tboxpowalarm{});
  for (tboxpowalarm& rule : rules) {
    rule.id = static_cast<int32_t>(r.fieldAsInteger("id"));
    rule.devid = static_cast<int32_t>(r.fieldAsInteger("devid"));
    std::array<tpowalarm, kPorts> settings{};
    for (int n = 1; n <= kPorts; ++n) {
      const std::string p = std::to_string(n);
      tpowalarm& a = settings[static_cast<size_t>(n - 1)];
      a.alarm_power_Current_v = r.fieldAsDouble(kColumns[0] + p);
      a.alarm_power_Current = r.fieldAsDouble(kColumns[1] + p);
      a.alarm_power_Voltage_v = r.fieldAsDouble(kColumns[2] + p);
      a.alarm_power_Voltage = r.fieldAsDouble(kColumns[3] + p);
      a.alarm_power_Power_v = r.fieldAsDouble(kColumns[4] + p);
      a.alarm_power_Power = r.fieldAsDouble(kColumns[5] + p);
    }
    rule.fpowalarms = settings;  // held up to its last port that is set
    r.next();
  }
}

int32_t tRuleTable::insert(const tboxpowalarm& rule) {
  return insert(rule, {});
}

int32_t tRuleTable::insert(const tboxpowalarm& rule, std::string_view site) {
  // Both texts are built only once, on the first call, even when first calls come from several
  // threads at the same time.
  static const std::string sql = insertStatement(false);
  static const std::string sitedSql = insertStatement(true);
  std::vector<tDbValue> values{int64_t{rule.devid}};
  values.reserve(2 + 6 * kPorts);
  appendSettings(values, rule);
  if (!site.empty()) values.push_back(siteValue(site));
  // The lock spans the insert and the max(Id) read, so the Id returned is that of the row just
  // written and not of another thread's row.
  auto hold = fdb.lock();
  fdb.execsql(site.empty() ? sql : sitedSql, values);
  return fdb.getmaxidbytable("LOGrule");
}

void tRuleTable::update(const tboxpowalarm& rule) {
  static const std::string sql = updateStatement();
  std::vector<tDbValue> values;
  values.reserve(1 + 6 * kPorts);
  appendSettings(values, rule);
  // The id comes last, as ?97.
  values.emplace_back(int64_t{rule.id});
  fdb.execsql(sql, values);
}

void tRuleTable::remove(int32_t id) {
  // An unknown id deletes nothing and raises no error.
  fdb.execsql("delete from LOGrule where id=?1", {int64_t{id}});
}
