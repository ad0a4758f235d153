#pragma once
// The baseline of the history benches: the history as it was stored and read before finished hours
// were packed. Every minute a TrendMin row of 31-byte buckets, read by the queries and the merging
// the chart and the preview used then (one device, no held minutes), kept here verbatim so the old
// and the new code are measured in the same run on the same readings.
#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "TrendBucket.h"
#include "TrendQuery.h"
#include "tDbTransaction.h"
#include "tSqlite.h"

namespace oldformat {

inline void create(tSqliteDb& db) {
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("PRAGMA synchronous = NORMAL");
  db.exec(
      "CREATE TABLE IF NOT EXISTS TrendMin (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
      "PRIMARY KEY (t, devid)) WITHOUT ROWID");
  db.exec(
      "CREATE TABLE IF NOT EXISTS TrendHour (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
      "PRIMARY KEY (t, devid)) WITHOUT ROWID");
}

inline std::string blob(const std::vector<tTrendBucket>& ports) {
  const auto b = encodeBuckets(ports);
  return std::string(b.begin(), b.end());
}

// One transaction of minute rows and hour rows, as the recorder wrote them.
inline void write(tSqliteDb& db, const std::vector<tTrendRow>& minutes, const std::vector<tTrendRow>& hours) {
  tDbTransaction tx(db);
  for (const tTrendRow& r : minutes)
    db.exec("INSERT OR REPLACE INTO TrendMin (devid, t, b) VALUES (?1, ?2, ?3)",
            {int64_t{r.devid}, r.t, blob(r.ports)});
  for (const tTrendRow& r : hours)
    db.exec("INSERT OR REPLACE INTO TrendHour (devid, t, b) VALUES (?1, ?2, ?3)",
            {int64_t{r.devid}, r.t, blob(r.ports)});
  tx.commit();
}

inline std::vector<tTrendRow> read(tSqliteDb& db, const char* sql, int32_t devid, int64_t from, int64_t to) {
  tDbResult r = db.query(sql, {int64_t{devid}, from, to});
  std::vector<tTrendRow> rows;
  rows.reserve(r.count());
  for (; !r.eof(); r.next()) {
    const std::string b = r.fieldAsString("b");
    rows.push_back({devid, r.fieldAsInteger("t"),
                    decodeBuckets(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()))});
  }
  return rows;
}
inline std::vector<tTrendRow> readMinutes(tSqliteDb& db, int32_t devid, int64_t from, int64_t to) {
  return read(db, "SELECT t, b FROM TrendMin WHERE devid = ?1 AND t >= ?2 AND t < ?3 ORDER BY t", devid, from,
              to);
}
inline std::vector<tTrendRow> readHours(tSqliteDb& db, int32_t devid, int64_t from, int64_t to) {
  return read(db, "SELECT t, b FROM TrendHour WHERE devid = ?1 AND t >= ?2 AND t < ?3 ORDER BY t", devid,
              from, to);
}

// The chart's series as loadTrend() made it from the file alone.
inline tTrendSeries loadTrend(tSqliteDb& db, int32_t devid, int port, int64_t from, int64_t to) {
  tTrendSeries s;
  s.from = from;
  s.to = to;
  s.stepMinutes = to - from > kMinuteWindowLimit ? 60 : 1;
  const int64_t step = s.stepMinutes;
  std::map<int64_t, tTrendBucket> byStart;
  const auto rows = step == 1 ? readMinutes(db, devid, from, to) : readHours(db, devid, from - from % 60, to);
  for (const tTrendRow& row : rows)
    for (const tTrendBucket& b : row.ports)
      if (b.port == port) byStart[row.t] = b;
  if (step == 60) {
    std::map<int64_t, tTrendBucket> recent;
    for (const tTrendRow& row : readMinutes(db, devid, std::max(from, to - 120), to))
      for (const tTrendBucket& b : row.ports)
        if (b.port == port) {
          auto [it, fresh] = recent.try_emplace(row.t - row.t % 60, b);
          if (!fresh) it->second = mergeBuckets(it->second, b);
        }
    for (const auto& [start, b] : recent) byStart.try_emplace(start, b);
  }
  s.points.reserve(byStart.size());
  for (const auto& [t, b] : byStart) s.points.push_back({t, b});
  return s;
}

}  // namespace oldformat
