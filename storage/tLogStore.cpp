#include "tLogStore.h"

#include <algorithm>

#include "FixedText.h"
#include "tClientDb.h"
#include "tSqlite.h"

namespace {

constexpr const char* kCreate =
    "CREATE TABLE SysLOG ([Id] INTEGER PRIMARY KEY,[fip] VARCHAR (15),[faddr] INTEGER,[fport] INTEGER, "
    "[fevent] "
    "INTEGER, [flevel] INTEGER,[ftime] datetime );";
// A day's query of the log viewer must not scan the whole log.
constexpr const char* kIndex = "CREATE INDEX IF NOT EXISTS idx_SysLOG_ftime ON SysLOG(ftime)";
constexpr const char* kInsert =
    "INSERT INTO SysLOG( Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,?2,?3,?4,?5,?6,?7)";
constexpr const char* kDeleteOldest =
    "delete from SysLOG where Id in (select Id from SysLOG order by Id limit ?1)";

std::vector<tDbValue> valuesOf(const tLogRow& row) {
  return {row.fip, row.faddr, int64_t{row.fport}, int64_t{row.fevent}, int64_t{row.flevel}, row.ftime.text()};
}

// The next slice's size from the time the last one took: doubled while well inside the budget,
// halved once it takes more than half of it.
int64_t nextSlice(int64_t slice, std::chrono::steady_clock::duration took, const tLogTrimOptions& o) {
  if (took > o.budget / 2) return std::max<int64_t>(1, slice / 2);
  if (took < o.budget / 4) return std::min(o.maxSlice, slice * 2);
  return slice;
}

}  // namespace

void tLogStore::createTable(tSqliteDb& db) {
  db.exec(kCreate);
}

void tLogStore::createIndexes(tSqliteDb& db) {
  db.exec(kIndex);
}

int32_t tLogStore::add(const tLogRow& row) {
  return fdb.insertWithNextId("SysLOG", kInsert, valuesOf(row));
}

int32_t tLogStore::addRows(std::span<const tLogRow> rows) {
  if (rows.empty()) return 0;
  int32_t first = 0;
  fdb.inTransaction([&] {
    first = fdb.getmaxidbytable("SysLOG") + 1;
    int64_t id = first;
    for (const tLogRow& row : rows) {
      std::vector<tDbValue> values{id++};
      for (tDbValue& v : valuesOf(row)) values.push_back(std::move(v));
      fdb.execsql(kInsert, values);
    }
  });
  return first;
}

void tLogStore::getlogbytime(std::string_view fip, tsyslogs& logs, const tDateTime& start,
                             const tDateTime& end) {
  tDbResult r;
  if (!fip.empty()) {
    r = fdb.query("select * FROM SysLOG where ftime >= ?1 and ftime <=?2 and fip=?3",
                  {start.text(), end.text(), std::string(fip)});
  } else {
    r = fdb.query("select * FROM SysLOG where ftime >= ?1 and ftime <=?2", {start.text(), end.text()});
  }
  logs.clear();
  logs.reserve(r.count());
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
    if (!parsed) throw tDbError("Invalid date-time in SysLOG row " + std::to_string(l.fId) + ": '" + t + "'");
    l.ftime = *parsed;
  }
  // The time index may hand rows over in time order; the viewer lists them by Id.
  std::stable_sort(logs.begin(), logs.end(),
                   [](const tsyslog& a, const tsyslog& b) { return a.fId < b.fId; });
}

void tLogStore::scanPeriod(std::string_view from, std::string_view to,
                           const std::function<void(const tDbRow&)>& row) {
  fdb.scan(
      "select fip, faddr, fport, fevent, flevel, ftime from SysLOG where ftime >= ?1 and ftime < ?2 "
      "order by ftime, Id",
      {std::string(from), std::string(to)}, row);
}

std::vector<tPowerEventRow> tLogStore::powerEvents(std::string_view fip, int32_t fport,
                                                   std::string_view since, int firstKind, int lastKind) {
  tDbResult r = fdb.query(
      "select fevent, faddr, ftime from SysLOG where ftime >= ?1 and fip = ?2 and fport = ?3 and fevent >= "
      "?4 "
      "and fevent <= ?5 order by ftime, Id",
      {std::string(since), std::string(fip), int64_t{fport}, int64_t{firstKind}, int64_t{lastKind}});
  std::vector<tPowerEventRow> rows;
  rows.reserve(r.count());
  for (; !r.eof(); r.next()) {
    rows.push_back(
        {static_cast<int>(r.fieldAsInteger("fevent")), r.fieldAsInteger("faddr"), r.fieldAsString("ftime")});
  }
  return rows;
}

void tLogStore::trim(int32_t logclear) {
  auto hold = fdb.lock();
  const int64_t count = fdb.getcountbytable("SysLOG");
  if (count < logclear) return;
  const int64_t max = fdb.getmaxidbytable("SysLOG");
  fdb.execsql("delete FROM SysLOG where id<?1", {max - logclear});
}

int64_t tLogStore::keepNewest(int64_t keep, const tLogTrimOptions& options) {
  // Rows written while the slices run have larger Ids than every row counted here, so removing
  // exactly the surplus counted now, oldest first, never touches them.
  int64_t surplus = fdb.getcountbytable("SysLOG") - std::max<int64_t>(0, keep);
  int64_t removed = 0;
  int64_t slice = std::max<int64_t>(1, std::min(options.firstSlice, options.maxSlice));
  while (surplus > 0) {
    if (options.stop && options.stop()) break;
    const int64_t rows = std::min(slice, surplus);
    if (options.onSlice) options.onSlice(rows);
    const auto began = std::chrono::steady_clock::now();
    fdb.execsql(kDeleteOldest, {rows});  // one statement, one short transaction of its own
    slice = nextSlice(slice, std::chrono::steady_clock::now() - began, options);
    surplus -= rows;
    removed += rows;
  }
  return removed;
}

void tLogStore::remove(std::span<const int32_t> ids) {
  fdb.inTransaction([&] {
    for (int32_t id : ids) fdb.execsql("delete  FROM SysLOG where id=?1", {int64_t{id}});
  });
}
