#include "TrendQuery.h"

#include <algorithm>
#include <map>

#include "tTrendDb.h"
#include "tTrendRecorder.h"

tTrendSeries loadTrend(tTrendDb* db, const tTrendRecorder* recorder, int32_t devid, int port, int64_t from,
                       int64_t to) {
  tTrendSeries s;
  s.from = from;
  s.to = to;
  s.stepMinutes = to - from > kMinuteWindowLimit ? 60 : 1;
  const int64_t step = s.stepMinutes;
  std::map<int64_t, tTrendBucket> byStart;
  if (db) {
    const auto rows =
        step == 1 ? db->readMinutes(devid, from, to) : db->readHours(devid, from - from % 60, to);
    for (const tTrendRow& row : rows)
      for (const tTrendBucket& b : row.ports)
        if (b.port == port) byStart[row.t] = b;
    if (step == 60) {
      // The last hours are rolled up only when they are over; until then their minutes stand in.
      std::map<int64_t, tTrendBucket> recent;
      for (const tTrendRow& row : db->readMinutes(devid, std::max(from, to - 120), to))
        for (const tTrendBucket& b : row.ports)
          if (b.port == port) {
            auto [it, fresh] = recent.try_emplace(row.t - row.t % 60, b);
            if (!fresh) it->second = mergeBuckets(it->second, b);
          }
      for (const auto& [start, b] : recent) byStart.try_emplace(start, b);
    }
  }
  if (recorder) {
    // Held minutes are newer than anything stored for the same minute; in an hour window they add to it.
    for (const auto& [minute, b] : recorder->held(devid, port)) {
      if (minute < from || minute >= to) continue;
      const int64_t start = minute - minute % step;
      auto it = byStart.find(start);
      if (step == 1 || it == byStart.end())
        byStart[start] = b;
      else
        it->second = mergeBuckets(it->second, b);
    }
  }
  s.points.reserve(byStart.size());
  for (const auto& [t, b] : byStart) s.points.push_back({t, b});
  return s;
}

std::vector<tTrendRow> loadMinuteRows(tTrendDb* db, const tTrendRecorder* recorder, int32_t devid,
                                      int64_t from, int64_t to) {
  std::vector<tTrendRow> rows;
  if (db) rows = db->readMinutes(devid, from, to);
  if (!recorder) return rows;
  std::map<int64_t, std::vector<tTrendBucket>> held;
  for (int port = 1; port <= 16; ++port)
    for (const auto& [minute, b] : recorder->held(devid, port))
      if (minute >= from && minute < to) held[minute].push_back(b);
  for (auto& [minute, ports] : held) {
    auto it = std::lower_bound(rows.begin(), rows.end(), minute,
                               [](const tTrendRow& r, int64_t t) { return r.t < t; });
    if (it != rows.end() && it->t == minute)
      it->ports = std::move(ports);
    else
      rows.insert(it, tTrendRow{devid, minute, std::move(ports)});
  }
  return rows;
}
