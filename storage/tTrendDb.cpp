#include "tTrendDb.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "tDbTransaction.h"

namespace {

// Rows are keyed by time first: a minute's rows of every device land together at the end of the
// table (a flush writes a few contiguous pages, not one page per device), and retention cuts from
// the front. A device's rows are read by one key lookup per minute (readRange).
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS TrendMin (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
    "PRIMARY KEY (t, devid)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS TrendHour (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
    "PRIMARY KEY (t, devid)) WITHOUT ROWID",
};

// One device's rows for t = from, from + step, ... < to: a series of key lookups, not a scan over
// every device's rows of those minutes.
constexpr const char* kReadMinutes =
    "WITH RECURSIVE k(t) AS (SELECT ?2 UNION ALL SELECT t + 1 FROM k WHERE t + 1 < ?3) "
    "SELECT m.t AS t, m.b AS b FROM k JOIN TrendMin m ON m.t = k.t AND m.devid = ?1 ORDER BY m.t";
constexpr const char* kReadHours =
    "WITH RECURSIVE k(t) AS (SELECT ?2 UNION ALL SELECT t + 60 FROM k WHERE t + 60 < ?3) "
    "SELECT h.t AS t, h.b AS b FROM k JOIN TrendHour h ON h.t = k.t AND h.devid = ?1 ORDER BY h.t";

// The wrapper binds text; SQLite keeps the given length, NUL bytes included, and hands the bytes
// back unchanged, so the packed buckets travel as a string.
std::string packed(const std::vector<tTrendBucket>& ports) {
  const std::vector<uint8_t> bytes = encodeBuckets(ports);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<tTrendBucket> unpacked(const std::string& s) {
  return decodeBuckets(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

}  // namespace

tTrendDb::tTrendDb(const std::string& path) : fdb(path) {
  // A reader that waits a little for a checkpoint is better than a chart that fails.
  fdb.exec("PRAGMA busy_timeout = 100");
  fdb.exec("PRAGMA journal_mode = WAL");
  fdb.exec("PRAGMA synchronous = NORMAL");
  for (const char* sql : kSchema) fdb.exec(sql);
}

void tTrendDb::write(const std::vector<tTrendRow>& minutes, const std::vector<tTrendRow>& hours,
                     int64_t minuteCutoff, int64_t hourCutoff) {
  tDbTransaction tx(fdb);
  for (const tTrendRow& r : minutes)
    fdb.exec("INSERT OR REPLACE INTO TrendMin (devid, t, b) VALUES (?1, ?2, ?3)",
             {int64_t{r.devid}, r.t, packed(r.ports)});
  for (const tTrendRow& r : hours) {
    // An hour may have been written in part before a restart; the rest is merged into it.
    std::vector<tTrendBucket> ports = r.ports;
    tDbResult old = fdb.query("SELECT b FROM TrendHour WHERE devid = ?1 AND t = ?2", {int64_t{r.devid}, r.t});
    if (!old.eof()) mergeRow(ports, unpacked(old.fieldAsString("b")));
    fdb.exec("INSERT OR REPLACE INTO TrendHour (devid, t, b) VALUES (?1, ?2, ?3)",
             {int64_t{r.devid}, r.t, packed(ports)});
  }
  fdb.exec("DELETE FROM TrendMin WHERE t < ?1", {minuteCutoff});
  fdb.exec("DELETE FROM TrendHour WHERE t < ?1", {hourCutoff});
  tx.commit();
}

void tTrendDb::putMinute(const tTrendRow& row, bool addToStored) {
  if (addToStored) {
    tDbResult old =
        fdb.query("SELECT b FROM TrendMin WHERE t = ?1 AND devid = ?2", {row.t, int64_t{row.devid}});
    if (!old.eof()) {
      std::vector<tTrendBucket> ports = unpacked(old.fieldAsString("b"));
      mergeRow(ports, row.ports);
      fdb.exec("INSERT OR REPLACE INTO TrendMin (devid, t, b) VALUES (?1, ?2, ?3)",
               {int64_t{row.devid}, row.t, packed(ports)});
      return;
    }
  }
  fdb.exec("INSERT OR REPLACE INTO TrendMin (devid, t, b) VALUES (?1, ?2, ?3)",
           {int64_t{row.devid}, row.t, packed(row.ports)});
}

// The smallest device id from `from` on with a minute row in the hour: for each of its minutes one
// lookup at the front of that minute's key range.
std::optional<int64_t> tTrendDb::nextDevice(int64_t hourStart, int64_t from) {
  tDbResult r = fdb.query(
      "WITH RECURSIVE k(t) AS (SELECT ?1 UNION ALL SELECT t + 1 FROM k WHERE t + 1 < ?1 + 60) "
      "SELECT min((SELECT min(m.devid) FROM TrendMin m WHERE m.t = k.t AND m.devid >= ?2)) AS d FROM k",
      {hourStart, from});
  if (r.eof() || r.fieldIsNull("d")) return std::nullopt;
  return r.fieldAsInteger("d");
}

std::optional<int64_t> tTrendDb::rollUpSlice(int64_t hourStart, int64_t from, int32_t slice,
                                             size_t* written) {
  const std::optional<int64_t> first = nextDevice(hourStart, from);
  if (!first) return std::nullopt;
  const int64_t width = std::max<int32_t>(slice, 1);
  const int64_t last = std::min<int64_t>(*first + width - 1, std::numeric_limits<int32_t>::max());
  std::vector<std::vector<tTrendBucket>> acc(static_cast<size_t>(last - *first + 1));  // by devid - first
  tDbTransaction tx(fdb);
  for (int64_t t = hourStart; t < hourStart + 60; ++t) {
    tDbResult r = fdb.query("SELECT devid, b FROM TrendMin WHERE t = ?1 AND devid BETWEEN ?2 AND ?3",
                            {t, *first, last});
    for (; !r.eof(); r.next()) {
      // A damaged index can hand over rows outside the range asked for; they belong to no slot.
      const int64_t devid = r.fieldAsInteger("devid");
      if (devid < *first || devid > last) continue;
      mergeRow(acc[static_cast<size_t>(devid - *first)], unpacked(r.fieldAsString("b")));
    }
  }
  for (size_t i = 0; i < acc.size(); ++i) {
    if (acc[i].empty()) continue;
    fdb.exec("INSERT OR REPLACE INTO TrendHour (devid, t, b) VALUES (?1, ?2, ?3)",
             {*first + static_cast<int64_t>(i), hourStart, packed(acc[i])});
    if (written) ++*written;
  }
  tx.commit();
  if (last == std::numeric_limits<int32_t>::max()) return std::nullopt;
  return last + 1;
}

size_t tTrendDb::rollUpHour(int64_t hourStart, int32_t slice) {
  size_t written = 0;
  for (std::optional<int64_t> from = kFirstDevice; from;
       from = rollUpSlice(hourStart, *from, slice, &written)) {
  }
  return written;
}

void tTrendDb::removeBefore(int64_t minuteCutoff, int64_t hourCutoff) {
  tDbTransaction tx(fdb);
  fdb.exec("DELETE FROM TrendMin WHERE t < ?1", {minuteCutoff});
  fdb.exec("DELETE FROM TrendHour WHERE t < ?1", {hourCutoff});
  tx.commit();
}

int64_t tTrendDb::newestMinute() {
  tDbResult r = fdb.query("SELECT max(t) AS t FROM TrendMin");
  return r.eof() || r.fieldIsNull("t") ? std::numeric_limits<int64_t>::min() : r.fieldAsInteger("t");
}

std::vector<tTrendRow> tTrendDb::read(const char* sql, int32_t devid, int64_t from, int64_t to) {
  tDbResult r = fdb.query(sql, {int64_t{devid}, from, to});
  std::vector<tTrendRow> rows;
  rows.reserve(r.count());
  for (; !r.eof(); r.next()) rows.push_back({devid, r.fieldAsInteger("t"), unpacked(r.fieldAsString("b"))});
  return rows;
}

std::vector<tTrendRow> tTrendDb::readMinutes(int32_t devid, int64_t from, int64_t to) {
  return read("SELECT t, b FROM TrendMin WHERE devid = ?1 AND t >= ?2 AND t < ?3 ORDER BY t", devid, from,
              to);
}

std::vector<tTrendRow> tTrendDb::readHours(int32_t devid, int64_t from, int64_t to) {
  return read("SELECT t, b FROM TrendHour WHERE devid = ?1 AND t >= ?2 AND t < ?3 ORDER BY t", devid, from,
              to);
}

int64_t tTrendDb::rowCount(bool hours) {
  tDbResult r =
      fdb.query(hours ? "SELECT count(*) AS n FROM TrendHour" : "SELECT count(*) AS n FROM TrendMin");
  return r.eof() ? 0 : r.fieldAsInteger("n");
}

bool tTrendDb::isDamaged(const tDbError& e) {
  const char* what = e.what();
  return std::strstr(what, "not a database") != nullptr || std::strstr(what, "malformed") != nullptr;
}
