/*
 * Reads and writes MaintenanceWindow rows through tClientDb, turning each result row into a
 * tMaintenanceRow and back. The constructor has to run first: it creates the table when missing
 * and adds the fsite column that insert, update and rowOf depend on. A window's addresses are
 * stored as one comma-joined text and split again on reading.
 */
#include "tMaintenanceTable.h"

#include <sstream>

#include "SiteKey.h"
#include "tClientDb.h"

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS MaintenanceWindow ([Id] INTEGER PRIMARY KEY,[freason] TEXT,[fkind] INTEGER,"
    "[fstart] VARCHAR (16),[fminutes] INTEGER,[fweekdays] INTEGER,[fdevices] TEXT);";

tMaintenanceRow rowOf(const tDbResult& r) {
  tMaintenanceRow row;
  row.id = r.fieldAsInteger("Id");
  row.reason = r.fieldAsString("freason");
  row.kind = static_cast<int>(r.fieldAsInteger("fkind"));
  row.start = r.fieldAsString("fstart");
  row.minutes = static_cast<int>(r.fieldAsInteger("fminutes"));
  row.weekdays = static_cast<int>(r.fieldAsInteger("fweekdays"));
  row.addresses = tMaintenanceTable::splitAddresses(r.fieldAsString("fdevices"));
  row.site = siteOf(r);
  return row;
}

}  // namespace

tMaintenanceTable::tMaintenanceTable(tClientDb& db) : fdb(db) {
  fdb.execsql(kCreate);
  // For a file whose table was made before sites existed; it must come before any statement that
  // names fsite.
  fdb.addSiteColumn("MaintenanceWindow");
}

std::vector<tMaintenanceRow> tMaintenanceTable::all() const {
  tDbResult r = fdb.query("select * FROM MaintenanceWindow order by Id");
  std::vector<tMaintenanceRow> rows;
  rows.reserve(r.count());
  for (; !r.eof(); r.next()) rows.push_back(rowOf(r));
  return rows;
}

// coalesce gives Id 1 for an empty table; with Ids 3 and 7 present, the new window gets 8.
int64_t tMaintenanceTable::insert(const tMaintenanceRow& row) {
  // The program's own rule for new ids: the largest one plus one.
  const int64_t id =
      fdb.query("select coalesce(max(Id),0)+1 as next FROM MaintenanceWindow").fieldAsInteger("next");
  fdb.execsql(
      "INSERT INTO MaintenanceWindow(Id,freason,fkind,fstart,fminutes,fweekdays,fdevices,fsite) "
      "values (?1,?2,?3,?4,?5,?6,?7,?8)",
      {id, row.reason, int64_t{row.kind}, row.start, int64_t{row.minutes}, int64_t{row.weekdays},
       joinAddresses(row.addresses), siteValue(row.site)});
  return id;
}

bool tMaintenanceTable::update(const tMaintenanceRow& row) {
  // The existence check is what tells a missing window apart, because an UPDATE with no matching
  // row just changes nothing.
  if (fdb.query("select Id FROM MaintenanceWindow where Id=?1", {row.id}).count() == 0) return false;
  fdb.execsql(
      "UPDATE MaintenanceWindow set freason=?2,fkind=?3,fstart=?4,fminutes=?5,fweekdays=?6,fdevices=?7,"
      "fsite=?8 where Id=?1",
      {row.id, row.reason, int64_t{row.kind}, row.start, int64_t{row.minutes}, int64_t{row.weekdays},
       joinAddresses(row.addresses), siteValue(row.site)});
  return true;
}

bool tMaintenanceTable::remove(int64_t id) {
  if (fdb.query("select Id FROM MaintenanceWindow where Id=?1", {id}).count() == 0) return false;
  fdb.execsql("DELETE FROM MaintenanceWindow where Id=?1", {id});
  return true;
}

// E.g. {"a", "", "b"} is joined to "a,b", and an empty list to "".
std::string tMaintenanceTable::joinAddresses(const std::vector<std::string>& addresses) {
  std::string out;
  for (const std::string& a : addresses) {
    if (a.empty()) continue;
    if (!out.empty()) out += ',';
    out += a;
  }
  return out;
}

std::vector<std::string> tMaintenanceTable::splitAddresses(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // An empty text yields no entries, and "a,,b" yields a and b.
  for (std::string a; std::getline(in, a, ',');)
    if (!a.empty()) out.push_back(a);
  return out;
}
