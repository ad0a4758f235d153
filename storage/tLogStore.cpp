/*
 * Builds and runs every SysLOG statement through the shared tClientDb, which supplies the lock,
 * transactions and bound parameters. Writes choose their statement by the row's site: main-site
 * rows use the column list without fsite, other rows add it as ?8. Reads turn result rows into
 * tsyslog entries or power-event rows, or hand them to a callback as they are read. Trimming
 * removes the lowest Ids, either in one delete at start-up or in timed slices whose size follows
 * the time each delete took.
 */
#include "tLogStore.h"

#include <algorithm>

#include "FixedText.h"
#include "tClientDb.h"
#include "tSqlite.h"

namespace {

// A plain CREATE, so it is meant for a file without SysLOG; on a file that already has the table
// the statement fails.
constexpr const char* kCreate =
    "CREATE TABLE SysLOG ([Id] INTEGER PRIMARY KEY,[fip] VARCHAR (15),[faddr] INTEGER,[fport] INTEGER, "
    "[fevent] "
    "INTEGER, [flevel] INTEGER,[ftime] datetime );";
// A day's query of the log viewer must not scan the whole log.
constexpr const char* kIndex = "CREATE INDEX IF NOT EXISTS idx_SysLOG_ftime ON SysLOG(ftime)";
// The main site's rows are written by the statement of the time before sites (fsite stays NULL), so
// they land as before in a table that lacks the column (one an older program made again).
constexpr const char* kInsert =
    "INSERT INTO SysLOG( Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,?2,?3,?4,?5,?6,?7)";
constexpr const char* kInsertSited =
    "INSERT INTO SysLOG( Id,fip,faddr,fport,fevent,flevel,ftime,fsite) values (?1,?2,?3,?4,?5,?6,?7,?8)";
// The subquery picks the ?1 lowest Ids, which are the oldest rows because each insert takes
// max(Id)+1; e.g. with Ids 1..10 and ?1 = 3, rows 1, 2 and 3 are deleted.
constexpr const char* kDeleteOldest =
    "delete from SysLOG where Id in (select Id from SysLOG order by Id limit ?1)";

// An empty site means the main site, which is written with the seven-column statement.
const char* insertOf(const tLogRow& row) {
  return row.fsite.empty() ? kInsert : kInsertSited;
}

// Gives the values for ?2 onwards in column order, because the caller binds Id as ?1; the narrow
// fields widen to int64_t, the time goes as its text, and fsite is added as ?8 only for a named
// site, in step with insertOf.
std::vector<tDbValue> valuesOf(const tLogRow& row) {
  std::vector<tDbValue> values{
      row.fip, row.faddr, int64_t{row.fport}, int64_t{row.fevent}, int64_t{row.flevel}, row.ftime.text()};
  if (!row.fsite.empty()) values.push_back(siteValue(row.fsite));
  return values;
}

// The next slice's size from the time the last one took: doubled while well inside the budget,
// halved once it takes more than half of it.
int64_t nextSlice(int64_t slice, std::chrono::steady_clock::duration took, const tLogTrimOptions& o) {
  // With the default 100 ms budget, a slice of 1000 that took 60 ms becomes 500, one that took 20
  // ms becomes 2000 (never above maxSlice), and one that took 30 ms stays 1000; halving never goes
  // below one row.
  if (took > o.budget / 2) return std::max<int64_t>(1, slice / 2);
  if (took < o.budget / 4) return std::min(o.maxSlice, slice * 2);
  return slice;
}

}  // namespace

void tLogStore::createTable(tSqliteDb& db) {
  db.exec(kCreate);
}

// IF NOT EXISTS lets this run on every open, also on an older file whose table has no index yet.
void tLogStore::createIndexes(tSqliteDb& db) {
  db.exec(kIndex);
}

int32_t tLogStore::add(const tLogRow& row) {
  // insertWithNextId chooses max(Id)+1 and inserts it in one locked transaction, so two threads
  // cannot take the same Id.
  return fdb.insertWithNextId("SysLOG", insertOf(row), valuesOf(row));
}

int32_t tLogStore::addRows(std::span<const tLogRow> rows) {
  // Empty input returns before any transaction is opened.
  if (rows.empty()) return 0;
  int32_t first = 0;
  fdb.inTransaction([&] {
    // Read inside the locked transaction, so no other write can take these Ids before the rows
    // land; e.g. max 41 and three rows give Ids 42, 43 and 44 and return 42.
    first = fdb.getmaxidbytable("SysLOG") + 1;
    int64_t id = first;
    for (const tLogRow& row : rows) {
      std::vector<tDbValue> values{id++};
      for (tDbValue& v : valuesOf(row)) values.push_back(std::move(v));
      // Each row chooses its own statement, so main-site rows and sited rows can mix in one batch.
      fdb.execsql(insertOf(row), values);
    }
  });
  return first;
}

void tLogStore::getlogbytime(std::string_view fip, tsyslogs& logs, const tDateTime& start,
                             const tDateTime& end) {
  // The sites are gathered and then dropped.
  tLogSites sites;
  getlogbytime(fip, logs, sites, start, end, tSiteFilter::all());
}

void tLogStore::getlogbytime(std::string_view fip, tsyslogs& logs, tLogSites& sites, const tDateTime& start,
                             const tDateTime& end, const tSiteFilter& filter) {
  // ?1 and ?2 bound both ends inclusively; siteCondition is handed params only after the optional
  // fip value has taken ?3.
  std::vector<tDbValue> params{start.text(), end.text()};
  std::string sql = "select * FROM SysLOG where ftime >= ?1 and ftime <=?2";
  if (!fip.empty()) {
    params.emplace_back(std::string(fip));
    sql += " and fip=?3";
  }
  sql += siteCondition(filter, params);
  tDbResult r = fdb.query(sql, params);
  // The outputs are cleared only after the query has succeeded, so a failing query leaves the
  // caller's lists as they were.
  logs.clear();
  sites.clear();
  logs.reserve(r.count());
  sites.reserve(r.count());
  for (; !r.eof(); r.next()) {
    tsyslog& l = logs.emplace_back();
    l.fId = static_cast<int32_t>(r.fieldAsInteger("id"));
    l.fip = cutToBytes(r.fieldAsString("fip"), 15);
    l.flevel = static_cast<uint16_t>(r.fieldAsInteger("flevel"));
    l.faddr = r.fieldAsInteger("faddr");
    l.fevent = static_cast<uint16_t>(r.fieldAsInteger("fevent"));
    l.fport = static_cast<int32_t>(r.fieldAsInteger("fport"));
    const std::string t = r.fieldAsString("ftime");
    const std::optional<tDateTime> parsed = tDateTime::parse(t);
    // A time that does not parse ends the whole read with tDbError; logs and sites then keep the
    // rows gathered before it.
    if (!parsed) throw tDbError("Invalid date-time in SysLOG row " + std::to_string(l.fId) + ": '" + t + "'");
    l.ftime = *parsed;
    // sites grows in step with logs so that sites[i] remains the site of logs[i].
    sites.push_back(siteOf(r));
  }
  // The time index may hand rows over in time order; the viewer lists them by Id.
  const auto byId = [&](size_t a, size_t b) { return logs[a].fId < logs[b].fId; };
  // Sorting positions instead of rows lets logs and sites be reordered together.
  std::vector<size_t> order(logs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Already in Id order: no copy is made.
  if (std::is_sorted(order.begin(), order.end(), byId)) return;
  std::stable_sort(order.begin(), order.end(), byId);
  tsyslogs sortedLogs;
  tLogSites sortedSites;
  sortedLogs.reserve(order.size());
  sortedSites.reserve(order.size());
  // The rows are moved out in sorted order into new vectors, each row keeping its own site beside
  // it.
  for (size_t i : order) {
    sortedLogs.push_back(std::move(logs[i]));
    sortedSites.push_back(std::move(sites[i]));
  }
  logs = std::move(sortedLogs);
  sites = std::move(sortedSites);
}

void tLogStore::scanPeriod(std::string_view from, std::string_view to,
                           const std::function<void(const tDbRow&)>& row, const tSiteFilter& filter) {
  // Half-open: a row stamped exactly `to` belongs to the next period, so back-to-back periods
  // share no row; ordering by ftime, then Id, keeps rows of the same moment in the order they were
  // written.
  std::vector<tDbValue> params{std::string(from), std::string(to)};
  const std::string sites = siteCondition(filter, params);
  fdb.scan(
      "select fip, faddr, fport, fevent, flevel, ftime, fsite from SysLOG where ftime >= ?1 and ftime < ?2" +
          sites + " order by ftime, Id",
      params, row);
}

std::vector<tPowerEventRow> tLogStore::powerEvents(std::string_view fip, int32_t fport,
                                                   std::string_view since, int firstKind, int lastKind,
                                                   const tSiteFilter& filter) {
  // ?1 to ?5 in the order the statement uses them; the fevent range is inclusive at both ends,
  // e.g. firstKind 3 and lastKind 4 return rows of both kinds.
  std::vector<tDbValue> params{std::string(since), std::string(fip), int64_t{fport}, int64_t{firstKind},
                               int64_t{lastKind}};
  const std::string sites = siteCondition(filter, params);
  tDbResult r = fdb.query(
      "select fevent, faddr, ftime from SysLOG where ftime >= ?1 and fip = ?2 and fport = ?3 and fevent >= "
      "?4 and fevent <= ?5" +
          sites + " order by ftime, Id",
      params);
  std::vector<tPowerEventRow> rows;
  rows.reserve(r.count());
  for (; !r.eof(); r.next()) {
    rows.push_back(
        {static_cast<int>(r.fieldAsInteger("fevent")), r.fieldAsInteger("faddr"), r.fieldAsString("ftime")});
  }
  return rows;
}

void tLogStore::trim(int32_t logclear) {
  // The lock keeps the count, the max and the delete from interleaving with another thread's
  // insert.
  auto hold = fdb.lock();
  const int64_t count = fdb.getcountbytable("SysLOG");
  if (count < logclear) return;
  const int64_t max = fdb.getmaxidbytable("SysLOG");
  // E.g. count 6000, max 9000 and logclear 5000: rows with Id below 4000 are deleted, and Ids
  // 4000..9000 remain.
  fdb.execsql("delete FROM SysLOG where id<?1", {max - logclear});
}

int64_t tLogStore::keepNewest(int64_t keep, const tLogTrimOptions& options) {
  // Rows written while the slices run have larger Ids than every row counted here, so removing
  // exactly the surplus counted now, oldest first, never touches them.
  int64_t surplus = fdb.getcountbytable("SysLOG") - std::max<int64_t>(0, keep);
  int64_t removed = 0;
  // The first slice is firstSlice clamped to 1..maxSlice; a negative keep counts as 0, so every
  // row counted is surplus.
  int64_t slice = std::max<int64_t>(1, std::min(options.firstSlice, options.maxSlice));
  while (surplus > 0) {
    // stop is asked only between slices; ending a slice part-way needs the connection's interrupt,
    // which throws.
    if (options.stop && options.stop()) break;
    // E.g. keep 1000 with 5500 rows counted gives a surplus of 4500, removed 1000 at a time unless
    // the timings change the size, with the last slice taking only what is left.
    const int64_t rows = std::min(slice, surplus);
    if (options.onSlice) options.onSlice(rows);
    const auto began = std::chrono::steady_clock::now();
    fdb.execsql(kDeleteOldest, {rows});  // one statement, one short transaction of its own
    // Only the delete is timed, so time spent in the callbacks does not shrink the next slice.
    slice = nextSlice(slice, std::chrono::steady_clock::now() - began, options);
    surplus -= rows;
    removed += rows;
  }
  return removed;
}

void tLogStore::remove(std::span<const int32_t> ids) {
  fdb.inTransaction([&] {
    // An Id that matches no row deletes nothing; a failing delete rolls back all the others.
    for (int32_t id : ids) fdb.execsql("delete  FROM SysLOG where id=?1", {int64_t{id}});
  });
}
