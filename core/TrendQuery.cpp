/*
 * Builds one port's chart series, or a device's minute rows, by reading the history file through
 * tTrendDb and laying the recorder's held buckets over them. The public overloads only choose site
 * numbers: the plain ones pass zero for both sources, and the keyed ones look the key up in each
 * source through numbersOf. A source that lacks the site is then skipped entirely. loadTrendOf
 * keys buckets by start minute in a std::map, so points come out ascending with one per bucket.
 * loadMinuteRowsOf splices held minutes into the stored rows, which it expects ascending by time.
 */
#include "TrendQuery.h"

#include <algorithm>
#include <map>
#include <optional>

#include "tTrendDb.h"
#include "tTrendRecorder.h"

namespace {

// Where a site's history is: the file's number of the site (none: the file has none of it) and the
// recorder's (none: it holds none of it).
struct tSiteNumbers {
  std::optional<uint32_t> file;
  std::optional<uint32_t> held;
};

// An empty key gives zero for both sources, the numbers the plain overloads use, without any
// lookup. A null source leaves its number empty.
tSiteNumbers numbersOf(tTrendDb* db, const tTrendRecorder* recorder, std::string_view site) {
  if (site.empty()) return {0u, 0u};
  tSiteNumbers n;
  if (db) n.file = db->findSite(site);
  if (recorder) n.held = recorder->findSiteNumber(site);
  return n;
}

tTrendSeries loadTrendOf(tTrendDb* db, const tTrendRecorder* recorder, const tSiteNumbers& site,
                         int32_t devid, int port, int64_t from, int64_t to) {
  // A source with no number for the site is dropped, so the value_or(0) below never reads the zero
  // site's history in its place.
  if (!site.file) db = nullptr;
  if (!site.held) recorder = nullptr;
  const uint32_t fileSite = site.file.value_or(0);
  const uint32_t heldSite = site.held.value_or(0);
  tTrendSeries s;
  s.from = from;
  s.to = to;
  // The window length picks the step. For example, a window of exactly 10080 minutes (seven days)
  // keeps minute buckets, while 10081 minutes switches to hours.
  s.stepMinutes = to - from > kMinuteWindowLimit ? 60 : 1;
  const int64_t step = s.stepMinutes;
  std::map<int64_t, tTrendBucket> byStart;
  if (db) {
    // The hour read starts at the hour that holds `from`. For example, from = 125 reads from 120,
    // so the first, partial hour is included.
    const auto rows = step == 1 ? db->readMinutes(fileSite, devid, from, to)
                                : db->readHours(fileSite, devid, from - from % 60, to);
    for (const tTrendRow& row : rows)
      for (const tTrendBucket& b : row.ports)
        if (b.port == port) byStart[row.t] = b;
    if (step == 60) {
      // The last hours are rolled up only when they are over; until then their minutes stand in.
      std::map<int64_t, tTrendBucket> recent;
      // Only the last 120 minutes of the window are read here. try_emplace at the end adds their
      // hours only where no stored hour row exists, so a rolled-up hour always wins over its
      // minutes.
      for (const tTrendRow& row : db->readMinutes(fileSite, devid, std::max(from, to - 120), to))
        for (const tTrendBucket& b : row.ports)
          if (b.port == port) {
            // For example, minute 965 lands in hour 960. The first minute of an hour seeds the
            // bucket, and later ones merge into it.
            auto [it, fresh] = recent.try_emplace(row.t - row.t % 60, b);
            if (!fresh) it->second = mergeBuckets(it->second, b);
          }
      for (const auto& [start, b] : recent) byStart.try_emplace(start, b);
    }
  }
  if (recorder) {
    // Held minutes are newer than anything stored for the same minute; in an hour window they add to it.
    for (const auto& [minute, b] : recorder->held(heldSite, devid, port)) {
      // Held minutes outside the half-open window [from, to) are ignored.
      if (minute < from || minute >= to) continue;
      const int64_t start = minute - minute % step;
      auto it = byStart.find(start);
      // With minute steps, a held bucket replaces the stored one for that minute. With hour steps,
      // it merges into the hour, or starts the hour when nothing is stored for it.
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

std::vector<tTrendRow> loadMinuteRowsOf(tTrendDb* db, const tTrendRecorder* recorder,
                                        const tSiteNumbers& site, int32_t devid, int64_t from, int64_t to) {
  std::vector<tTrendRow> rows;
  if (db && site.file) rows = db->readMinutes(*site.file, devid, from, to);
  if (!recorder || !site.held) return rows;
  std::map<int64_t, std::vector<tTrendBucket>> held;
  // Only ports 1 to 16 of the recorder are gathered.
  for (int port = 1; port <= 16; ++port)
    for (const auto& [minute, b] : recorder->held(*site.held, devid, port))
      if (minute >= from && minute < to) held[minute].push_back(b);
  for (auto& [minute, ports] : held) {
    // The binary search needs rows sorted by t. Each insert keeps them sorted, because held
    // minutes are visited in ascending order.
    auto it = std::lower_bound(rows.begin(), rows.end(), minute,
                               [](const tTrendRow& r, int64_t t) { return r.t < t; });
    // A held minute replaces the stored row's whole port list for that minute.
    if (it != rows.end() && it->t == minute)
      it->ports = std::move(ports);
    else
      rows.insert(it, tTrendRow{devid, minute, std::move(ports), site.file.value_or(0)});
  }
  return rows;
}

}  // namespace

tTrendSeries loadTrend(tTrendDb* db, const tTrendRecorder* recorder, int32_t devid, int port, int64_t from,
                       int64_t to) {
  return loadTrendOf(db, recorder, {0u, 0u}, devid, port, from, to);
}

tTrendSeries loadTrend(tTrendDb* db, const tTrendRecorder* recorder, std::string_view site, int32_t devid,
                       int port, int64_t from, int64_t to) {
  return loadTrendOf(db, recorder, numbersOf(db, recorder, site), devid, port, from, to);
}

std::vector<tTrendRow> loadMinuteRows(tTrendDb* db, const tTrendRecorder* recorder, int32_t devid,
                                      int64_t from, int64_t to) {
  return loadMinuteRowsOf(db, recorder, {0u, 0u}, devid, from, to);
}

std::vector<tTrendRow> loadMinuteRows(tTrendDb* db, const tTrendRecorder* recorder, std::string_view site,
                                      int32_t devid, int64_t from, int64_t to) {
  return loadMinuteRowsOf(db, recorder, numbersOf(db, recorder, site), devid, from, to);
}
