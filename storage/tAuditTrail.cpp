/*
 * Keeps the operator audit trail in table SysAudit through tClientDb. The constructor creates the
 * table, its time index and its site column, so it must run before any row is written. write()
 * stamps each row with the injected clock and turns database errors into a false result. read(),
 * users() and sites() query the table back, with rowOf turning each result row into a tAuditRow.
 * The static scanActions() streams matching rows from any database that has the table.
 */
#include "tAuditTrail.h"

#include <iostream>

#include "tClientDb.h"

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS SysAudit ([Id] INTEGER PRIMARY KEY,[ftime] datetime,[fuser] VARCHAR (50),"
    "[faction] VARCHAR (40),[fobject] VARCHAR (100),[fdetails] TEXT);";
// The viewer asks for a range of days; it must not scan a long trail.
constexpr const char* kIndex = "CREATE INDEX IF NOT EXISTS idx_SysAudit_ftime ON SysAudit(ftime)";

tAuditRow rowOf(const tDbResult& r) {
  tAuditRow row;
  row.id = r.fieldAsInteger("Id");
  // An ftime that does not parse gives a default tDateTime instead of failing the whole read.
  row.time = tDateTime::parse(r.fieldAsString("ftime")).value_or(tDateTime{});
  row.user = r.fieldAsString("fuser");
  row.action = r.fieldAsString("faction");
  row.object = r.fieldAsString("fobject");
  row.details = r.fieldAsString("fdetails");
  row.site = siteOf(r);
  return row;
}

}  // namespace

tAuditTrail::tAuditTrail(tClientDb& db, Clock clock) : fdb(db), fclock(std::move(clock)) {
  // Calling an empty std::function throws, so a missing clock is replaced by the current time.
  if (!fclock) fclock = [] { return tDateTime::now(); };
  fdb.execsql(kCreate);
  fdb.execsql(kIndex);
  // addSiteColumn adds fsite only when it is missing, so opening an existing file again changes
  // nothing.
  fdb.addSiteColumn("SysAudit");
}

bool tAuditTrail::write(std::string_view user, std::string_view action, std::string_view object,
                        std::string_view details) {
  return write({}, user, action, object, details);
}

bool tAuditTrail::write(std::string_view site, std::string_view user, std::string_view action,
                        std::string_view object, std::string_view details) {
  try {
    // Always the full "yyyy-MM-dd hh:mm:ss", so rows sort and compare by time as text.
    std::vector<tDbValue> values{fclock().displayText(), std::string(user), std::string(action),
                                 std::string(object), std::string(details)};
    // The main site's rows keep the statement of the time before sites (fsite stays NULL).
    if (site.empty()) {
      fdb.execsql("INSERT INTO SysAudit(ftime,fuser,faction,fobject,fdetails) values (?1,?2,?3,?4,?5)",
                  values);
    } else {
      values.push_back(siteValue(site));
      fdb.execsql(
          "INSERT INTO SysAudit(ftime,fuser,faction,fobject,fdetails,fsite) values (?1,?2,?3,?4,?5,?6)",
          values);
    }
    return true;
  } catch (const tDbError& e) {
    // Only tDbError is caught here; any other exception still reaches the caller.
    std::cerr << "Audit row not written (" << action << "): " << e.what() << '\n';
    return false;
  }
}

std::vector<tAuditRow> tAuditTrail::read(const tDateTime& first, const tDateTime& last, std::string_view user,
                                         const tSiteFilter& sites) const {
  // The bare date of the day after `last` sorts after every time of `last`.
  std::vector<tDbValue> params{first.startOfDay().text(), last.startOfDay().addDays(1).text()};
  // The range is half-open: when first and last are the same day, it runs from that day's start up
  // to the next day's start.
  std::string sql = "select * FROM SysAudit where ftime >= ?1 and ftime < ?2";
  if (!user.empty()) {
    params.emplace_back(std::string(user));
    // The user parameter is pushed before siteCondition adds its own, so ?3 stays bound to the
    // user.
    sql += " and fuser=?3";
  }
  sql += siteCondition(sites, params);
  // Id breaks ties between rows written within the same second.
  tDbResult r = fdb.query(sql + " order by ftime, Id", params);
  std::vector<tAuditRow> rows;
  rows.reserve(r.count());
  for (; !r.eof(); r.next()) rows.push_back(rowOf(r));
  return rows;
}

std::vector<std::string> tAuditTrail::users() const {
  tDbResult r = fdb.query("select distinct fuser FROM SysAudit order by fuser");
  std::vector<std::string> out;
  for (; !r.eof(); r.next()) out.push_back(r.fieldAsString("fuser"));
  return out;
}

std::vector<std::string> tAuditTrail::sites() const {
  // Main-site rows keep fsite NULL, so only the other sites are listed.
  tDbResult r = fdb.query("select distinct fsite FROM SysAudit where fsite IS NOT NULL order by fsite");
  std::vector<std::string> out;
  for (; !r.eof(); r.next()) out.push_back(r.fieldAsString("fsite"));
  return out;
}

void tAuditTrail::scanActions(tClientDb& db, std::string_view from, std::string_view to,
                              std::span<const std::string_view> actions,
                              const std::function<void(const tDbRow&)>& row) {
  // An empty list returns before the SQL would end in "in ()", and a file without SysAudit gives
  // no rows.
  if (actions.empty() || !db.tableExists("SysAudit")) return;
  std::string sql =
      "select ftime, faction, fdetails from SysAudit where ftime >= ?1 and ftime < ?2 and faction in (";
  std::vector<tDbValue> params{std::string(from), std::string(to)};
  for (std::string_view action : actions) {
    // Placeholders continue after ?1 and ?2: two actions give "?3, ?4".
    sql += (params.size() > 2 ? ", ?" : "?") + std::to_string(params.size() + 1);
    params.emplace_back(std::string(action));
  }
  // Rows reach the callback while tClientDb::scan holds the database mutex.
  db.scan(sql + ") order by ftime, Id", params, row);
}
