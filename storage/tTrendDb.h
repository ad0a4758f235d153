#pragma once
// The readings history, its own SQLite file (Trend.dat beside SysDb.dat) so the event log stays small
// and the history can be deleted on its own. Tables of device rows: TrendMin (one row per device and
// minute, the minutes not rolled up yet), TrendHour (one row per device and hour) and TrendPart (a
// few rows per device and hour: that hour's minutes packed, TrendBucketPack.h, cut into parts that
// fill the file's pages); minute and hour rows hold the buckets of the device's ports
// (TrendBucket.h). Rolling an hour up moves its minutes from TrendMin into TrendPart. A file written
// before packing existed keeps its minute rows in TrendMin and reads as before; TrendMeta remembers
// up to which minute that is so. A file written while packed hours were kept whole (TrendPack, one
// row per device and hour) reads them as before; an hour rolled up again moves into TrendPart. A
// new file hands the pages of rolled-up minutes back to the file system (incremental auto-vacuum). Write-ahead logging lets the console
// read a chart while the recorder writes.
//
// Sites: a chassis of a site other than the main one is filed under its site's number (table
// TrendSite, made when the first such site is recorded; numbering in TrendKey.h). Rows carry the
// file's site number in tTrendRow::site.
//
// One object is one connection and is used by one thread at a time; the recorder and the console
// each open their own.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TrendBucket.h"
#include "TrendKey.h"
#include "tDbTransaction.h"
#include "tSqlite.h"

class tTrendDb {
 public:
  // Opens or creates the file and its tables. Throws tDbError when the file cannot be used (locked,
  // not a database, no such folder).
  explicit tTrendDb(const std::string& path);

  // One transaction: the minute rows (a row already stored for the same device and minute is
  // replaced), the hour rows (merged with a stored row of the same device and hour), then every minute
  // row before `minuteCutoff` and every hour row before `hourCutoff` removed. Throws tDbError and
  // leaves the file as it was when any step fails.
  void write(const std::vector<tTrendRow>& minutes, const std::vector<tTrendRow>& hours, int64_t minuteCutoff,
             int64_t hourCutoff);

  // The recorder's steps, each inside a transaction() scope or a transaction of its own:
  // A scope on this connection (BEGIN IMMEDIATE ... COMMIT), for a series of putMinute().
  tDbTransaction transaction() { return tDbTransaction(fdb); }
  // One minute row, replacing a stored row of the same device and minute, or, with `addToStored`,
  // merged with it (a minute written in part before a restart).
  void putMinute(const tTrendRow& row, bool addToStored);
  // Rolls the stored minute rows of the hour that starts at minute `hourStart` up into its hour rows
  // (replacing stored ones) and packs them (added to minutes of the hour packed before), `slice`
  // devices at a time: per slice one transaction and, for each minute of the hour, one key-range
  // read, so memory stays bounded by the slice (a slice holds its devices' minutes until packed).
  // Every site's devices are rolled up, one site after the other (a slice never spans two sites).
  // Returns the hour rows written.
  static constexpr int32_t kRollUpSlice = 256;
  static constexpr int64_t kFirstDevice = std::numeric_limits<int32_t>::min();
  size_t rollUpHour(int64_t hourStart, int32_t slice = kRollUpSlice);
  // One slice of that: the devices from the first at or after stored key `from` (TrendKey.h) with a
  // minute in the hour, `slice` ids wide. Returns the key the next slice starts from, none when the
  // hour is done; `written` (if given) counts the hour rows written.
  std::optional<int64_t> rollUpSlice(int64_t hourStart, int64_t from, int32_t slice = kRollUpSlice,
                                     size_t* written = nullptr);
  // One transaction: every minute row before `minuteCutoff` and every hour row before `hourCutoff`
  // removed.
  void removeBefore(int64_t minuteCutoff, int64_t hourCutoff);
  // The newest minute stored, INT64_MIN when none.
  int64_t newestMinute();
  // The newest minute stored that is not after `limit` (minutes stamped later by a clock set
  // ahead do not count), INT64_MIN when none.
  int64_t newestMinuteUpTo(int64_t limit);
  // Hours (first minute) before `before` whose minutes were written but not rolled up: every hour
  // with rows in TrendMin, except, in a file written before packing, hours that have hour rows.
  std::vector<int64_t> unrolledHours(int64_t before);
  // Removes the minutes (stored and packed) of the oldest hour that has any, if it starts before
  // `keepFrom` (minutes from `keepFrom` on stay). False when there is none.
  bool removeOldestMinutes(int64_t keepFrom);

  // Size: pages in use (the file less its free pages) and the file's pages, in bytes.
  int64_t usedBytes();
  int64_t fileBytes();
  // The file may grow to `bytes` at most (never shrinks below its size); a write that needs more
  // fails with "database or disk is full" and changes nothing.
  void limitSize(int64_t bytes);

  // Rows of one device of the main site with from <= t < to, ascending t.
  std::vector<tTrendRow> readMinutes(int32_t devid, int64_t from, int64_t to);
  std::vector<tTrendRow> readHours(int32_t devid, int64_t from, int64_t to);
  // The same for a device of site number `site` (0 the main site; none above kMaxTrendSite).
  std::vector<tTrendRow> readMinutes(uint32_t site, int32_t devid, int64_t from, int64_t to);
  std::vector<tTrendRow> readHours(uint32_t site, int32_t devid, int64_t from, int64_t to);

  // The file's number of the site with key `key` ("" the main site: 0), none when the file has no
  // rows of that site yet. A number a damaged or foreign file gives (0, out of range, shared by
  // two keys) counts as none. Reads only. Throws tDbError for a key that is not valid.
  std::optional<uint32_t> findSite(std::string_view key);
  // The same, numbering the site when the file has not: the smallest number not taken (a row of
  // TrendSite that is no valid numbering is replaced). Writes; throws tDbError.
  uint32_t addSite(std::string_view key);

  // Hour rows, or device-minutes (stored and packed).
  int64_t rowCount(bool hours);

  // True when SQLite's message says the file is damaged or not a database at all (as opposed to
  // locked or missing), i.e. waiting will not help.
  static bool isDamaged(const tDbError& e);

  // A device's packed hour as stored (TrendBucketPack.h), its parts joined.
  struct tPackedHour {
    int64_t t = 0;
    std::vector<uint8_t> bytes;
  };

 private:
  // The packed hours of stored key `key` that start in [from, to), whole or in parts.
  std::vector<tPackedHour> packedHours(int64_t key, int64_t from, int64_t to);
  // Stores the packed hour in parts, in place of what was stored for that device and hour.
  void putPacked(int64_t key, int64_t hourStart, std::span<const uint8_t> pack);
  std::vector<tTrendRow> readKeyed(const char* table, int64_t step, uint32_t site, int32_t devid,
                                   int64_t from, int64_t to);
  std::optional<int64_t> nextDevice(int64_t hourStart, int64_t from);
  std::optional<int64_t> firstKeyFrom(int64_t hourStart, int64_t from, int64_t to);
  bool siteNumbered(uint32_t site);
  void packSlice(int64_t hourStart, int64_t first, std::vector<std::vector<tTrendRow>>& minutes,
                 size_t* written);
  int64_t pragma(const char* name);
  int64_t minutesFrom();  // the retention's last minute cutoff
  void markLegacy();
  tSqliteDb fdb;
  int64_t fpackedFrom = std::numeric_limits<int64_t>::min();  // minutes before it may be of an older file
};
