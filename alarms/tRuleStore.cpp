#include "tRuleStore.h"

#include <string>
#include <vector>

#include "tClientDb.h"

namespace {

// The six columns of one port in table order.
const char* const kColumns[6] = {"curvlaue_", "curpre_", "volvlaue_", "volpre_", "powvlaue_", "powpre_"};

void appendSettings(std::vector<tDbValue>& values, const tboxpowalarm& rule) {
  for (const tpowalarm& a : rule.fpowalarms) {
    values.insert(values.end(), {a.alarm_power_Current_v, a.alarm_power_Current, a.alarm_power_Voltage_v,
                                 a.alarm_power_Voltage, a.alarm_power_Power_v, a.alarm_power_Power});
  }
}

std::string insertStatement() {
  std::string cols = "insert into LOGrule (devid";
  std::string marks = ") values (?1";
  int param = 2;
  for (int n = 1; n <= 16; ++n) {
    for (const char* c : kColumns) {
      cols += ", [" + std::string(c) + std::to_string(n) + "]";
      marks += ",?" + std::to_string(param++);
    }
  }
  return cols + marks + ")";
}

std::string updateStatement() {
  std::string sql = "update LOGrule  set ";
  int param = 1;
  for (int n = 1; n <= 16; ++n) {
    for (const char* c : kColumns) {
      if (param > 1) sql += ",";
      sql += std::string(c) + std::to_string(n) + "=?" + std::to_string(param++);
    }
  }
  return sql + " where id=?" + std::to_string(param);
}

}  // namespace

int32_t saveNewRule(tClientDb& db, tboxpowalarm& rule) {
  static const std::string sql = insertStatement();
  std::vector<tDbValue> values{int64_t{rule.devid}};
  values.reserve(97);
  appendSettings(values, rule);
  auto hold = db.lock();
  db.execsql(sql, values);
  rule.id = db.getmaxidbytable("LOGrule");
  return rule.id;
}

void saveChangedRule(tClientDb& db, const tboxpowalarm& rule) {
  static const std::string sql = updateStatement();
  std::vector<tDbValue> values;
  values.reserve(97);
  appendSettings(values, rule);
  values.emplace_back(int64_t{rule.id});
  db.execsql(sql, values);
}
