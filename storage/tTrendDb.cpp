#include "tTrendDb.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "SiteKey.h"
#include "TrendBucketPack.h"
#include "tDbTransaction.h"

namespace {

constexpr int64_t kMinId = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxId = std::numeric_limits<int32_t>::max();
// Past this many keys a window is read by one range scan instead of a lookup per key (a window
// that wide only comes from a damaged file or a caller asking for everything).
constexpr double kMaxLookups = 600000;

bool tooWide(int64_t from, int64_t to, int64_t step) {
  return (static_cast<double>(to) - static_cast<double>(from)) / static_cast<double>(step) > kMaxLookups;
}

// Rows are keyed by time first: a minute's rows of every device land together at the end of the
// table (a flush writes a few contiguous pages, not one page per device), and retention cuts from
// the front. A device's rows are read by one key lookup per minute or hour (readKeyed).
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS TrendMin (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
    "PRIMARY KEY (t, devid)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS TrendHour (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
    "PRIMARY KEY (t, devid)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS TrendPack (t INTEGER NOT NULL, devid INTEGER NOT NULL, b BLOB NOT NULL, "
    "PRIMARY KEY (t, devid)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS TrendMeta (k TEXT PRIMARY KEY, v INTEGER)",
};
// Packed hours are written in parts of kPartBytes (TrendPart). A packed hour is a few KiB: as one
// row of a WITHOUT ROWID table (whose rows keep at most about a quarter of a page in the tree) it
// spills into overflow pages of its own, the last of them filled in part (a steady port's hour:
// a quarter empty), and pages, not bytes, are what the file grows by. Parts that stay in the tree
// share its pages; about eight to a 4 KiB page leaves the least unused at the end of each hour.
constexpr const char* kPartSchema =
    "CREATE TABLE IF NOT EXISTS TrendPart (t INTEGER NOT NULL, devid INTEGER NOT NULL, "
    "part INTEGER NOT NULL, b BLOB NOT NULL, PRIMARY KEY (t, devid, part)) WITHOUT ROWID";
constexpr size_t kPartBytes = 480;
// No packed hour comes near this (the packed stream of a full hour is bounded well below it); a
// longer one is a damaged file's and reads as nothing.
constexpr size_t kMaxPackBytes = 256 * 1024;
// The numbers of the sites other than the main one (TrendKey.h), made with the first such site.
constexpr const char* kSiteSchema =
    "CREATE TABLE IF NOT EXISTS TrendSite (k TEXT PRIMARY KEY, n INTEGER NOT NULL UNIQUE)";

// The stored key of a row; a site number past the numbering is refused, never wrapped onto
// another site's keys.
int64_t keyOf(uint32_t site, int32_t devid) {
  if (site > kMaxTrendSite) throw tDbError("Trend site number out of range: " + std::to_string(site));
  return trendKey(site, devid);
}

int64_t hourOf(int64_t minute) {
  if (minute < std::numeric_limits<int64_t>::min() + 60) return std::numeric_limits<int64_t>::min();
  return minute - ((minute % 60) + 60) % 60;
}

// The wrapper binds text; SQLite keeps the given length, NUL bytes included, and hands the bytes
// back unchanged, so the packed buckets travel as a string.
std::string packed(const std::vector<tTrendBucket>& ports) {
  const std::vector<uint8_t> bytes = encodeBuckets(ports);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::span<const uint8_t> bytesOf(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::vector<tTrendBucket> unpacked(const std::string& s) {
  return decodeBuckets(bytesOf(s));
}

// Adds `add` to the rows of `into` (both ascending by minute, one row a minute).
void addRows(std::vector<tTrendRow>& into, std::vector<tTrendRow>&& add) {
  for (tTrendRow& row : add) {
    auto it = std::lower_bound(into.begin(), into.end(), row.t,
                               [](const tTrendRow& r, int64_t t) { return r.t < t; });
    if (it != into.end() && it->t == row.t)
      mergeRow(it->ports, row.ports);
    else
      into.insert(it, std::move(row));
  }
}

// The rows of [from, to) in time order, one per time (the first of equal ones kept). A damaged index
// can make SQLite hand over rows outside the window asked for, out of order or twice, whatever the
// ORDER BY; the readers and the merge above rely on an ordered window.
void keepWindowInOrder(std::vector<tTrendRow>& rows, int64_t from, int64_t to) {
  std::erase_if(rows, [&](const tTrendRow& r) { return r.t < from || r.t >= to; });
  const auto byTime = [](const tTrendRow& a, const tTrendRow& b) { return a.t < b.t; };
  if (!std::is_sorted(rows.begin(), rows.end(), byTime)) std::stable_sort(rows.begin(), rows.end(), byTime);
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const tTrendRow& a, const tTrendRow& b) { return a.t == b.t; }),
             rows.end());
}

// The first and last time a table holds. Two subqueries: SQLite finds a lone min() or max() at an
// end of the key, but for both in one select it reads the whole table.
std::string spanOf(const std::string& table) {
  return "SELECT (SELECT min(t) FROM " + table + ") AS lo, (SELECT max(t) FROM " + table + ") AS hi";
}

// Joins the parts of packed hours, given in key order (t, devid, part), into whole hours. An hour
// whose parts do not run 0, 1, 2, ... without a gap, or that grows past any packed hour's size (a
// damaged or foreign file), is left out.
class tPartJoiner {
 public:
  explicit tPartJoiner(std::vector<tTrendDb::tPackedHour>& out) : fout(out) {}
  ~tPartJoiner() { finish(); }
  tPartJoiner(const tPartJoiner&) = delete;
  tPartJoiner& operator=(const tPartJoiner&) = delete;
  void add(int64_t t, int64_t devid, int64_t part, std::string_view b) {
    if (!fopen || t != ft || devid != fdevid) {
      finish();
      fopen = true, fgood = true, ft = t, fdevid = devid, fnext = 0;
      fbytes.clear();
    }
    if (!fgood) return;
    if (part != fnext || b.size() > kMaxPackBytes - fbytes.size()) {
      fgood = false;
      return;
    }
    ++fnext;
    fbytes.insert(fbytes.end(), b.begin(), b.end());
  }

 private:
  void finish() {
    if (fopen && fgood && !fbytes.empty()) fout.push_back({ft, std::move(fbytes)});
    fopen = false;
    fbytes = {};
  }
  std::vector<tTrendDb::tPackedHour>& fout;
  std::vector<uint8_t> fbytes;
  bool fopen = false, fgood = false;
  int64_t ft = 0, fdevid = 0, fnext = 0;
};

}  // namespace

tTrendDb::tTrendDb(const std::string& path) : fdb(path) {
  // A reader that waits a little for a checkpoint is better than a chart that fails.
  fdb.exec("PRAGMA busy_timeout = 100");
  // A new file gives the pages an hour's minutes leave back to the file system once the hour is
  // packed (rollUpSlice()). The setting only takes in a file not written yet (before the log mode).
  if (pragma("page_count") == 0) fdb.exec("PRAGMA auto_vacuum = INCREMENTAL");
  fdb.exec("PRAGMA journal_mode = WAL");
  fdb.exec("PRAGMA synchronous = NORMAL");
  // A large transaction leaves a large log behind; it is cut back after the next checkpoint.
  fdb.exec("PRAGMA journal_size_limit = 67108864");
  tDbResult tables = fdb.query(
      "SELECT (SELECT 1 FROM sqlite_master WHERE name = 'TrendPack') AS pack, "
      "(SELECT 1 FROM sqlite_master WHERE name = 'TrendPart') AS part");
  if (tables.fieldIsNull("pack"))
    markLegacy();
  else if (tables.fieldIsNull("part"))
    fdb.exec(kPartSchema);
  tDbResult meta = fdb.query("SELECT v FROM TrendMeta WHERE k = 'packedFrom'");
  if (!meta.eof() && !meta.fieldIsNull("v")) fpackedFrom = meta.fieldAsInteger("v");
}

// A file without TrendPack was written by a version that kept every minute in TrendMin, hour rows
// or not; from its newest minute on, minutes in TrendMin are ones not rolled up yet.
void tTrendDb::markLegacy() {
  tDbTransaction tx(fdb);
  const bool hadMinutes = !fdb.query("SELECT name FROM sqlite_master WHERE name = 'TrendMin'").eof();
  for (const char* sql : kSchema) fdb.exec(sql);
  fdb.exec(kPartSchema);
  if (hadMinutes) {
    tDbResult r = fdb.query("SELECT max(t) AS t FROM TrendMin");
    if (!r.eof() && !r.fieldIsNull("t")) {
      // A damaged or hand-made file may hold the largest time there is; the mark stays at it.
      const int64_t newest = r.fieldAsInteger("t");
      const int64_t from = newest < std::numeric_limits<int64_t>::max() ? newest + 1 : newest;
      fdb.exec("INSERT OR IGNORE INTO TrendMeta (k, v) VALUES ('packedFrom', ?1)", {from});
    }
  }
  tx.commit();
}

void tTrendDb::write(const std::vector<tTrendRow>& minutes, const std::vector<tTrendRow>& hours,
                     int64_t minuteCutoff, int64_t hourCutoff) {
  tDbTransaction tx(fdb);
  for (const tTrendRow& r : minutes)
    fdb.exec("INSERT OR REPLACE INTO TrendMin (devid, t, b) VALUES (?1, ?2, ?3)",
             {keyOf(r.site, r.devid), r.t, packed(r.ports)});
  for (const tTrendRow& r : hours) {
    // An hour may have been written in part before a restart; the rest is merged into it.
    std::vector<tTrendBucket> ports = r.ports;
    const int64_t key = keyOf(r.site, r.devid);
    tDbResult old = fdb.query("SELECT b FROM TrendHour WHERE devid = ?1 AND t = ?2", {key, r.t});
    if (!old.eof()) mergeRow(ports, unpacked(old.fieldAsString("b")));
    fdb.exec("INSERT OR REPLACE INTO TrendHour (devid, t, b) VALUES (?1, ?2, ?3)", {key, r.t, packed(ports)});
  }
  removeBefore(minuteCutoff, hourCutoff);
  tx.commit();
}

void tTrendDb::putMinute(const tTrendRow& row, bool addToStored) {
  const int64_t key = keyOf(row.site, row.devid);
  if (addToStored) {
    tDbResult old = fdb.query("SELECT b FROM TrendMin WHERE t = ?1 AND devid = ?2", {row.t, key});
    if (!old.eof()) {
      std::vector<tTrendBucket> ports = unpacked(old.fieldAsString("b"));
      mergeRow(ports, row.ports);
      fdb.exec("INSERT OR REPLACE INTO TrendMin (devid, t, b) VALUES (?1, ?2, ?3)",
               {key, row.t, packed(ports)});
      return;
    }
  }
  // A minute already packed (a late reading, a restart within an hour rolled up in part) stays in
  // TrendMin until its hour is rolled up again, which adds it to the packed one.
  fdb.exec("INSERT OR REPLACE INTO TrendMin (devid, t, b) VALUES (?1, ?2, ?3)",
           {key, row.t, packed(row.ports)});
}

// The smallest stored key from `from` on (up to `to`) with a minute row in the hour: for each of its
// minutes one lookup at the front of that minute's key range.
std::optional<int64_t> tTrendDb::firstKeyFrom(int64_t hourStart, int64_t from, int64_t to) {
  tDbResult r = fdb.query(
      "WITH RECURSIVE k(t) AS (SELECT ?1 UNION ALL SELECT t + 1 FROM k WHERE t + 1 < ?1 + 60) "
      "SELECT min((SELECT min(m.devid) FROM TrendMin m WHERE m.t = k.t AND m.devid >= ?2 AND m.devid <= ?3)) "
      "AS d FROM k",
      {hourStart, from, to});
  if (r.eof() || r.fieldIsNull("d")) return std::nullopt;
  const int64_t d = r.fieldAsInteger("d");
  if (d < from || d > to) return std::nullopt;  // a damaged index
  return d;
}

// Whether the file numbers `site` (0, the main site, always): rows of a number no key has are not
// any site's (a damaged or foreign file) and nobody could read them.
bool tTrendDb::siteNumbered(uint32_t site) {
  if (site == 0) return true;
  if (fdb.query("SELECT name FROM sqlite_master WHERE name = 'TrendSite'").eof()) return false;
  tDbResult r = fdb.query("SELECT k FROM TrendSite WHERE n = ?1 LIMIT 2", {int64_t{site}});
  if (r.count() != 1) return false;
  const std::string key = r.fieldAsString("k");
  return isSiteKey(key) && findSite(key) == site;
}

// The smallest stored key from `from` on with a minute row in the hour that is a chassis's: in the
// main site's range, then in the ranges of the sites the file numbers. Other keys (a damaged or
// foreign file: outside 32-bit ids below the first site's range, or of a site no key has) are
// left alone. Each site without a number is passed over with one lookup.
std::optional<int64_t> tTrendDb::nextDevice(int64_t hourStart, int64_t from) {
  if (from <= kMaxId) {
    if (const std::optional<int64_t> d = firstKeyFrom(hourStart, std::max(from, kMinId), kMaxId)) return d;
  }
  from = std::max(from, kFirstSiteKey);
  while (true) {
    const std::optional<int64_t> d = firstKeyFrom(hourStart, from, std::numeric_limits<int64_t>::max());
    if (!d || siteNumbered(trendSiteOf(*d))) return d;
    const int64_t end = lastKeyOfSite(*d);
    if (end == std::numeric_limits<int64_t>::max()) return std::nullopt;
    from = end + 1;
  }
}

std::optional<int64_t> tTrendDb::rollUpSlice(int64_t hourStart, int64_t from, int32_t slice,
                                             size_t* written) {
  if (hourStart != hourOf(hourStart) || hourStart > std::numeric_limits<int64_t>::max() - 120)
    return std::nullopt;
  const std::optional<int64_t> first = nextDevice(hourStart, from);
  if (!first) {
    // The hour is done: its minutes' pages, free now, go back (a file made with auto_vacuum;
    // nothing in others). Once an hour rather than per slice, which would move the pages of the
    // minutes still to be packed into the holes of those just packed.
    fdb.exec("PRAGMA incremental_vacuum");
    return std::nullopt;
  }
  // A slice stays within one site's keys and is never wider than `slice` keys, whatever the file holds.
  const int64_t width = std::max<int32_t>(slice, 1);
  const int64_t siteEnd = lastKeyOfSite(*first);
  const int64_t last = siteEnd - *first < width ? siteEnd : *first + width - 1;
  std::vector<std::vector<tTrendRow>> minutes(static_cast<size_t>(last - *first + 1));  // by key - first
  tDbTransaction tx(fdb);
  for (int64_t t = hourStart; t < hourStart + 60; ++t) {
    tDbResult r = fdb.query("SELECT devid, b FROM TrendMin WHERE t = ?1 AND devid BETWEEN ?2 AND ?3",
                            {t, *first, last});
    for (; !r.eof(); r.next()) {
      const int64_t d = r.fieldAsInteger("devid");
      if (d < *first || d > last) continue;
      minutes[static_cast<size_t>(d - *first)].push_back(
          {trendDevidOf(d), t, unpacked(r.fieldAsString("b")), trendSiteOf(d)});
    }
    // Freed first, so the packed rows can take these pages when the file may not grow.
    fdb.exec("DELETE FROM TrendMin WHERE t = ?1 AND devid BETWEEN ?2 AND ?3", {t, *first, last});
  }
  packSlice(hourStart, *first, minutes, written);
  tx.commit();
  if (last == std::numeric_limits<int64_t>::max()) return std::nullopt;
  return last + 1;
}

std::vector<tTrendDb::tPackedHour> tTrendDb::packedHours(int64_t key, int64_t from, int64_t to) {
  std::vector<tPackedHour> packs;
  // Files written before parts keep each packed hour whole in TrendPack. Both tables' spans in one
  // statement: this runs for every chart and preview.
  tDbResult span = fdb.query(
      "SELECT (SELECT min(t) FROM TrendPack) AS lo0, (SELECT max(t) FROM TrendPack) AS hi0, "
      "(SELECT min(t) FROM TrendPart) AS lo1, (SELECT max(t) FROM TrendPart) AS hi1");
  for (const bool parts : {false, true}) {
    const std::string table = parts ? "TrendPart" : "TrendPack";
    const std::string loName = parts ? "lo1" : "lo0", hiName = parts ? "hi1" : "hi0";
    if (span.eof() || span.fieldIsNull(loName) || span.fieldIsNull(hiName)) continue;
    const int64_t lo = std::max(from, span.fieldAsInteger(loName));
    const int64_t top = span.fieldAsInteger(hiName);
    const int64_t hi = std::min(to, top < std::numeric_limits<int64_t>::max() ? top + 1 : top);
    if (lo >= hi) continue;
    const std::string cols = parts ? "p.t, p.devid, p.part, p.b" : "p.t, p.devid, 0, p.b";
    const std::string order = parts ? " ORDER BY p.t, p.part" : " ORDER BY p.t";
    std::string sql;
    if (tooWide(lo, hi, 60)) {
      sql = "SELECT " + cols + " FROM " + table + " p WHERE p.devid = ?1 AND p.t >= ?2 AND p.t < ?3" + order;
    } else {
      sql = "WITH RECURSIVE k(t) AS (SELECT ?2 UNION ALL SELECT t + 60 FROM k WHERE t + 60 < ?3) SELECT " +
            cols + " FROM k JOIN " + table + " p ON p.t = k.t AND p.devid = ?1" + order;
    }
    tPartJoiner join(packs);
    fdb.scan(sql, {key, lo, hi}, [&](const tDbRow& row) {
      if (parts) {
        join.add(row.integer(0), row.integer(1), row.integer(2), row.text(3));
      } else {
        const std::string_view b = row.text(3);
        packs.push_back({row.integer(0), std::vector<uint8_t>(b.begin(), b.end())});
      }
    });
  }
  return packs;
}

void tTrendDb::putPacked(int64_t key, int64_t hourStart, std::span<const uint8_t> pack) {
  fdb.exec("DELETE FROM TrendPack WHERE t = ?1 AND devid = ?2", {hourStart, key});
  fdb.exec("DELETE FROM TrendPart WHERE t = ?1 AND devid = ?2", {hourStart, key});
  for (size_t off = 0, part = 0; off < pack.size(); off += kPartBytes, ++part) {
    const std::span<const uint8_t> b = pack.subspan(off, std::min(kPartBytes, pack.size() - off));
    fdb.exec("INSERT INTO TrendPart (t, devid, part, b) VALUES (?1, ?2, ?3, ?4)",
             {hourStart, key, static_cast<int64_t>(part),
              std::string(reinterpret_cast<const char*>(b.data()), b.size())});
  }
}

void tTrendDb::packSlice(int64_t hourStart, int64_t first, std::vector<std::vector<tTrendRow>>& minutes,
                         size_t* written) {
  for (size_t i = 0; i < minutes.size(); ++i) {
    if (minutes[i].empty()) continue;
    const int64_t devid = first + static_cast<int64_t>(i);  // the stored key
    std::vector<tTrendRow> rows;
    for (const tPackedHour& old : packedHours(devid, hourStart, hourStart + 1))
      addRows(rows, unpackHour(old.bytes, trendDevidOf(devid), hourStart));
    addRows(rows, std::move(minutes[i]));
    std::vector<tTrendBucket> hour;
    for (const tTrendRow& row : rows) mergeRow(hour, row.ports);
    const std::vector<uint8_t> pack = packHour(rows);
    std::vector<tTrendRow>().swap(minutes[i]);
    if (hour.empty()) continue;
    fdb.exec("INSERT OR REPLACE INTO TrendHour (devid, t, b) VALUES (?1, ?2, ?3)",
             {devid, hourStart, packed(hour)});
    putPacked(devid, hourStart, pack);
    if (written) ++*written;
  }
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
  // A packed hour goes once all its minutes are past the cutoff; until then its minutes before the
  // cutoff are passed over when read (repacking the hour every minute would cost far more).
  fdb.exec("DELETE FROM TrendPack WHERE t <= ?1", {minuteCutoff - 60});
  fdb.exec("DELETE FROM TrendPart WHERE t <= ?1", {minuteCutoff - 60});
  fdb.exec("INSERT OR REPLACE INTO TrendMeta (k, v) VALUES ('minutesFrom', ?1)", {minuteCutoff});
  fdb.exec("DELETE FROM TrendHour WHERE t < ?1", {hourCutoff});
  tx.commit();
}

int64_t tTrendDb::newestMinute() {
  return newestMinuteUpTo(std::numeric_limits<int64_t>::max() - 60);
}

int64_t tTrendDb::newestMinuteUpTo(int64_t limit) {
  int64_t newest = std::numeric_limits<int64_t>::min();
  tDbResult m = fdb.query("SELECT max(t) AS t FROM TrendMin WHERE t <= ?1", {limit});
  if (!m.eof() && !m.fieldIsNull("t")) newest = m.fieldAsInteger("t");
  for (const char* sql : {"SELECT max(t) AS t FROM TrendPack WHERE t <= ?1",
                          "SELECT max(t) AS t FROM TrendPart WHERE t <= ?1"}) {
    tDbResult p = fdb.query(sql, {limit});
    // A packed hour's newest minute is inside its blobs; the hour's last minute stands for it.
    if (!p.eof() && !p.fieldIsNull("t"))
      newest = std::max(newest, std::min(p.fieldAsInteger("t") + 59, limit));
  }
  return newest;
}

std::vector<int64_t> tTrendDb::unrolledHours(int64_t before) {
  std::vector<int64_t> hours;
  // One seek per hour that has minutes: a month of an older file is a few hundred lookups.
  int64_t from = std::numeric_limits<int64_t>::min();
  while (true) {
    tDbResult r = fdb.query("SELECT min(t) AS t FROM TrendMin WHERE t >= ?1 AND t < ?2", {from, before});
    if (r.eof() || r.fieldIsNull("t")) break;
    const int64_t hour = hourOf(r.fieldAsInteger("t"));
    const bool legacy = hour + 60 <= fpackedFrom;
    if (!legacy || fdb.query("SELECT 1 AS x FROM TrendHour WHERE t = ?1 LIMIT 1", {hour}).eof())
      hours.push_back(hour);
    if (hour > std::numeric_limits<int64_t>::max() - 60) break;
    from = hour + 60;
  }
  return hours;
}

bool tTrendDb::removeOldestMinutes(int64_t keepFrom) {
  int64_t oldest = std::numeric_limits<int64_t>::max();
  for (const char* sql : {"SELECT min(t) AS t FROM TrendMin", "SELECT min(t) AS t FROM TrendPack",
                          "SELECT min(t) AS t FROM TrendPart"}) {
    tDbResult r = fdb.query(sql);
    if (!r.eof() && !r.fieldIsNull("t")) oldest = std::min(oldest, r.fieldAsInteger("t"));
  }
  if (oldest >= keepFrom) return false;
  const int64_t hour = hourOf(oldest);
  tDbTransaction tx(fdb);
  fdb.exec("DELETE FROM TrendMin WHERE t < ?1", {std::min(hour + 60, keepFrom)});
  if (hour + 60 <= keepFrom) {
    fdb.exec("DELETE FROM TrendPack WHERE t <= ?1", {hour});
    fdb.exec("DELETE FROM TrendPart WHERE t <= ?1", {hour});
  }
  tx.commit();
  return true;
}

int64_t tTrendDb::pragma(const char* name) {
  tDbResult r = fdb.query(std::string("PRAGMA ") + name);
  return r.eof() ? 0 : r.fieldAsInteger(name);
}

int64_t tTrendDb::usedBytes() {
  return (pragma("page_count") - pragma("freelist_count")) * pragma("page_size");
}

int64_t tTrendDb::fileBytes() {
  return pragma("page_count") * pragma("page_size");
}

void tTrendDb::limitSize(int64_t bytes) {
  const int64_t pages = std::max<int64_t>(bytes / std::max<int64_t>(pragma("page_size"), 512), 1);
  fdb.query("PRAGMA max_page_count = " + std::to_string(pages));
}

// A device's rows at t = from, from + step, ... < to, as a series of key lookups rather than a scan
// over every device's rows of that span; the span is first narrowed to what the table holds.
std::vector<tTrendRow> tTrendDb::readKeyed(const char* table, int64_t step, uint32_t site, int32_t devid,
                                           int64_t from, int64_t to) {
  std::vector<tTrendRow> rows;
  if (site > kMaxTrendSite) return rows;
  const int64_t key = trendKey(site, devid);
  const std::string t(table);
  tDbResult span = fdb.query(spanOf(t));
  if (span.eof() || span.fieldIsNull("lo")) return rows;
  const int64_t lo = span.fieldAsInteger("lo"), hi = span.fieldAsInteger("hi");
  from = std::max(from, lo);
  if (step == 60) from = hourOf(from);
  to = std::min(to, hi < std::numeric_limits<int64_t>::max() ? hi + 1 : hi);
  if (from >= to) return rows;
  // One statement per query, not the two arms of one ?: expression: clang's clean-up of the parameter
  // lists when a query throws (a damaged file) ran the destructor of the arm never built.
  const auto query = [&]() -> tDbResult {
    if (tooWide(from, to, step))
      return fdb.query("SELECT t, b FROM " + t + " WHERE devid = ?1 AND t >= ?2 AND t < ?3 ORDER BY t",
                       {key, from, to});
    return fdb.query(
        "WITH RECURSIVE k(t) AS (SELECT ?2 UNION ALL SELECT t + ?4 FROM k WHERE t + ?4 < ?3) "
        "SELECT x.t AS t, x.b AS b FROM k JOIN " +
            t + " x ON x.t = k.t AND x.devid = ?1 ORDER BY x.t",
        {key, from, to, step});
  };
  tDbResult r = query();
  rows.reserve(r.count());
  for (; !r.eof(); r.next())
    rows.push_back({devid, r.fieldAsInteger("t"), unpacked(r.fieldAsString("b")), site});
  keepWindowInOrder(rows, from, to);
  return rows;
}

int64_t tTrendDb::minutesFrom() {
  tDbResult r = fdb.query("SELECT v FROM TrendMeta WHERE k = 'minutesFrom'");
  return r.eof() || r.fieldIsNull("v") ? std::numeric_limits<int64_t>::min() : r.fieldAsInteger("v");
}

std::vector<tTrendRow> tTrendDb::readMinutes(int32_t devid, int64_t from, int64_t to) {
  return readMinutes(0, devid, from, to);
}

std::vector<tTrendRow> tTrendDb::readMinutes(uint32_t site, int32_t devid, int64_t from, int64_t to) {
  if (site > kMaxTrendSite) return {};
  const int64_t key = trendKey(site, devid);
  from = std::max(from, minutesFrom());
  std::vector<tTrendRow> rows = readKeyed("TrendMin", 1, site, devid, from, to);
  if (from >= to) return rows;
  // Packed hours, each decoded whole and cut to the window.
  std::vector<tPackedHour> packs = packedHours(key, hourOf(from), to);
  std::vector<tTrendRow> fromPacks;
  for (const tPackedHour& p : packs) {
    for (tTrendRow& row : unpackHour(p.bytes, devid, p.t)) {
      row.site = site;
      fromPacks.push_back(std::move(row));
    }
  }
  keepWindowInOrder(fromPacks, from, to);
  if (rows.empty()) return fromPacks;
  addRows(fromPacks, std::move(rows));
  return fromPacks;
}

std::vector<tTrendRow> tTrendDb::readHours(int32_t devid, int64_t from, int64_t to) {
  return readKeyed("TrendHour", 60, 0, devid, from, to);
}

std::vector<tTrendRow> tTrendDb::readHours(uint32_t site, int32_t devid, int64_t from, int64_t to) {
  return readKeyed("TrendHour", 60, site, devid, from, to);
}

std::optional<uint32_t> tTrendDb::findSite(std::string_view key) {
  if (key.empty()) return 0u;
  siteValue(key);  // throws for a text that is no site key
  if (fdb.query("SELECT name FROM sqlite_master WHERE name = 'TrendSite'").eof()) return std::nullopt;
  // The key's number, how many keys share it and how many numbers the key has (a file that lost
  // its constraints may have either twice).
  tDbResult r = fdb.query(
      "SELECT n, typeof(n) AS kind, (SELECT count(*) FROM TrendSite o WHERE o.n = s.n) AS uses, "
      "(SELECT count(*) FROM TrendSite o WHERE o.k = s.k) AS numbers FROM TrendSite s WHERE k = ?1 LIMIT 1",
      {std::string(key)});
  if (r.eof() || r.fieldAsString("kind") != "integer" || r.fieldAsInteger("uses") != 1 ||
      r.fieldAsInteger("numbers") != 1)
    return std::nullopt;
  const int64_t n = r.fieldAsInteger("n");
  if (n < 1 || n > int64_t{kMaxTrendSite}) return std::nullopt;
  return static_cast<uint32_t>(n);
}

uint32_t tTrendDb::addSite(std::string_view key) {
  if (const std::optional<uint32_t> n = findSite(key)) return *n;
  tDbTransaction tx(fdb);
  fdb.exec(kSiteSchema);
  // The smallest number not taken: numbers stay small whatever a damaged file holds.
  tDbResult r = fdb.query(
      "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM TrendSite WHERE n = 1) THEN 1 ELSE "
      "(SELECT min(a.n) + 1 FROM TrendSite a WHERE typeof(a.n) = 'integer' AND a.n >= 1 AND a.n < ?1 "
      "AND NOT EXISTS (SELECT 1 FROM TrendSite b WHERE b.n = a.n + 1)) END AS n",
      {int64_t{kMaxTrendSite}});
  if (r.eof() || r.fieldIsNull("n")) throw tDbError("No trend site number left");
  const int64_t n = r.fieldAsInteger("n");
  // Rows of this key with no valid number (a damaged file) are replaced; the number is new to the file.
  fdb.exec("DELETE FROM TrendSite WHERE k = ?1", {std::string(key)});
  fdb.exec("INSERT INTO TrendSite (k, n) VALUES (?1, ?2)", {std::string(key), n});
  tx.commit();
  return static_cast<uint32_t>(n);
}

int64_t tTrendDb::rowCount(bool hours) {
  tDbResult r =
      fdb.query(hours ? "SELECT count(*) AS n FROM TrendHour" : "SELECT count(*) AS n FROM TrendMin");
  int64_t n = r.eof() ? 0 : r.fieldAsInteger("n");
  if (hours) return n;
  // Device-minutes, packed ones among them (each decoded: this is for tests and tools).
  const int64_t kept = minutesFrom();
  std::vector<tPackedHour> packs;
  const auto whole = [&](const tDbRow& row) {
    const std::string_view b = row.text(1);
    packs.push_back({row.integer(0), std::vector<uint8_t>(b.begin(), b.end())});
  };
  fdb.scan("SELECT t, b FROM TrendPack", {}, whole);
  {
    tPartJoiner join(packs);
    fdb.scan("SELECT t, devid, part, b FROM TrendPart ORDER BY t, devid, part", {}, [&](const tDbRow& row) {
      join.add(row.integer(0), row.integer(1), row.integer(2), row.text(3));
    });
  }
  for (const tPackedHour& p : packs)
    for (const tTrendRow& row : unpackHour(p.bytes, 0, p.t)) n += row.t >= kept;
  return n;
}

bool tTrendDb::isDamaged(const tDbError& e) {
  const char* what = e.what();
  return std::strstr(what, "not a database") != nullptr || std::strstr(what, "malformed") != nullptr;
}
