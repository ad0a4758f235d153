// Writes the seed inputs of the SysDb.dat and Trend.dat fuzz targets into <dir>/sysdb/corpus and
// <dir>/trend/corpus: files written by the program's own database objects, some with rows of the
// odd kinds a damaged or hand-edited file holds (values of the wrong type, NULLs, huge numbers,
// cut bucket blobs). Each file uses 512-byte pages so that the inputs stay small.
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "TrendBucket.h"
#include "tClientDb.h"
#include "tPassword.h"
#include "tSqlite.h"
#include "tTrendDb.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();

// Opens the file with SQLite directly, below the program's own database objects, so rows of any
// type can be written; any failure to open or run the statements prints the reason and ends the
// process with status 1.
void rawExec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), db ? sqlite3_errmsg(db) : "cannot open");
    std::exit(1);
  }
  sqlite3_close(db);
}

// A new file with small pages in the journal mode the program uses, filled by `fill`, with its log
// copied back into it, saved as `seed`.
void makeSeed(const fs::path& work, const fs::path& seed,
              const std::function<void(const std::string&)>& fill) {
  const fs::path file = work / "db";
  // The empty suffix removes the file itself, so every seed starts from nothing, with no log left
  // by the previous seed.
  for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + side);
  // The page size only takes hold while the file is still empty; creating and dropping a table
  // writes the header with 512-byte pages before the program's objects open it.
  rawExec(file, "PRAGMA page_size = 512; PRAGMA journal_mode = WAL; CREATE TABLE x(a); DROP TABLE x;");
  fill(file.string());
  // TRUNCATE copies the log into the file and empties it, so the one copied file holds every row.
  rawExec(file, "PRAGMA wal_checkpoint(TRUNCATE);");
  fs::create_directories(seed.parent_path());
  fs::copy_file(file, seed, fs::copy_options::overwrite_existing);
  std::printf("%s: %ju bytes\n", seed.c_str(), static_cast<uintmax_t>(fs::file_size(seed)));
}

// Lowers the hashing cost before hashing, so that building a seed database stays fast.
std::string adminHash() {
  setPasswordCostForTesting(true);
  return hashPassword("tulpe");
}

void oddUsers(const std::string& path) {
  tClientDb db(path, adminHash);
  const std::string sql = "INSERT INTO SysUser(Id,usergroup,username,password) values (?1,?2,?3,?4)";
  // Rows whose values have the wrong types: a NULL group, a float id, a name of 60 characters,
  // non-UTF-8 bytes, hashes that are cut or of another scheme, and the name admin again.
  db.execsql(sql, {int64_t{1}, std::monostate{}, std::string("op"), std::string("clear text")});
  db.execsql(sql, {int64_t{2}, 1e300, std::string(60, 'u'), std::monostate{}});
  db.execsql(sql,
             {kHuge, std::string("monitor"), std::string("m\xff\x01"), std::string("$argon2id$v=19$m=8")});
  db.execsql(sql, {int64_t{-5}, int64_t{1} << 40, std::monostate{}, std::string("$2y$10$foreign")});
  db.execsql(sql, {int64_t{7}, -1e300, std::string("admin"), std::string("")});
  // The settings row receives text with a stray letter, a NULL, the largest integer and a NaN.
  db.execsql("UPDATE SysTb SET portnum=?1, logclear=?2, offtime=?3, querytime=?4",
             {std::string("8088x"), std::monostate{}, kHuge, std::nan("")});
}

void oddRules(const std::string& path) {
  tClientDb db(path, adminHash);
  // ?3 and ?4 are each bound to several columns, so the same value and tolerance land in the
  // current, voltage and power columns.
  auto rule = [&](int64_t id, tDbValue devid, tDbValue value, tDbValue tolerance) {
    std::string sql =
        "INSERT INTO LOGrule(Id,devid,curvlaue_1,curpre_1,volvlaue_1,volpre_16,powvlaue_16,powpre_16)"
        " values (?1,?2,?3,?4,?3,?4,?3,?4)";
    db.execsql(sql, {id, std::move(devid), std::move(value), std::move(tolerance)});
  };
  rule(1, int64_t{1}, 0.5, int64_t{20});
  rule(2, int64_t{1}, 1e308, kHuge);
  rule(3, std::monostate{}, std::string("abc"), std::monostate{});
  rule(4, int64_t{1} << 40, -1e308, std::string("20%"));
  rule(5, int64_t{0x10001}, std::nan(""), 1e300);
}

void oddLog(const std::string& path) {
  tClientDb db(path, adminHash);
  const std::string sql =
      "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,?2,?3,?4,?5,?6,?7)";
  db.execsql(sql, {int64_t{1}, std::string("192.168.1.1"), int64_t{1}, int64_t{2}, int64_t{3}, int64_t{1},
                   std::string("2024-05-01 12:00:00")});
  // Impossible dates, an event number above 65535 and text where integers belong.
  db.execsql(sql, {int64_t{2}, std::string(40, 'x'), kHuge, 1e300, int64_t{70000}, std::string("lvl"),
                   std::string("2024-13-45 99:99:99")});
  db.execsql(sql, {int64_t{3}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                   std::monostate{}, std::monostate{}});
  db.execsql(sql, {int64_t{4}, std::string("admin"), -1e300, int64_t{-1}, int64_t{-1}, int64_t{-1},
                   std::string("2025-01-01")});
}

constexpr int64_t kMinute = 29000000;  // an afternoon in 2025, in minutes since 1970

// Each call makes three buckets, for ports 1, 2 and 16; with base 100 the current is 100..140, the
// power 400000..574000 and the power mean 120*4050 = 486000.
std::vector<tTrendBucket> buckets(uint16_t base) {
  std::vector<tTrendBucket> out;
  for (uint8_t port : {1, 2, 16}) {
    tTrendBucket b;
    b.port = port;
    b.n = 20;
    b.cmin = base;
    // For base 65500 the sum wraps in uint16_t to 4, which leaves cmax below cmin.
    b.cmax = static_cast<uint16_t>(base + 40);
    b.vmin = 4000;
    b.vmax = 4100;
    b.pmin = uint32_t{b.cmin} * b.vmin;
    b.pmax = uint32_t{b.cmax} * b.vmax;
    b.cmean = base + 20.0f;
    b.vmean = 4050;
    b.pmean = b.cmean * b.vmean;
    out.push_back(b);
  }
  return out;
}

void trendRows(const std::string& path) {
  tTrendDb db(path);
  std::vector<tTrendRow> minutes, hours;
  for (int32_t devid : {1, 2, 0x10001})
    for (int64_t m = 0; m < 3; ++m)
      minutes.push_back({devid, kMinute - m, buckets(static_cast<uint16_t>(100 + m))});
  // 29000000 % 60 is 20, so this row starts at 28999920, the hour before the one that holds
  // kMinute.
  hours.push_back({1, kMinute - kMinute % 60 - 60, buckets(90)});
  db.write(minutes, hours, 0, 0);
}

void oddBuckets(const std::string& path) {
  {
    // The inner scope destroys the trend object before rawExec opens the same file.
    tTrendDb db(path);
    std::vector<tTrendBucket> odd = buckets(65500);
    // Port 0, a count of zero with a NaN mean, and port 17 follow one another.
    odd[0].port = 0;
    odd[1].n = 0;
    odd[1].cmean = std::nanf("");
    odd[2].port = 17;
    odd.push_back(buckets(1)[0]);  // port 1 again, out of order
    // Device 2 gets a minute row with no buckets and an hour row of the odd buckets.
    db.write({{1, kMinute, odd}, {2, kMinute, {}}}, {{2, kMinute - kMinute % 60, odd}}, 0, 0);
  }
  // A cut blob, a bucket stored as a number and as text, and times of other types.
  const std::string sql =
      "INSERT INTO TrendMin(t, devid, b) VALUES "
      "(" +
      std::to_string(kMinute - 1) +
      ", 1, X'01140064'),"
      "(" +
      std::to_string(kMinute - 2) +
      ", 1, 12345),"
      "(" +
      std::to_string(kMinute - 3) +
      ", 2, 'text'),"
      "(1e300, 1, X''),"
      "(" +
      std::to_string(kMinute) + ".5, 65537, X'10')";
  rawExec(path, sql);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <source>/fuzz\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  // The process id in the folder's name keeps runs that happen at the same time apart.
  const fs::path work = fs::temp_directory_path() / ("make-fuzz-seeds-" + std::to_string(::getpid()));
  fs::create_directories(work);
  makeSeed(work, out / "sysdb/corpus/first-start", [](const std::string& p) { tClientDb db(p, adminHash); });
  makeSeed(work, out / "sysdb/corpus/odd-users", oddUsers);
  makeSeed(work, out / "sysdb/corpus/odd-rules", oddRules);
  makeSeed(work, out / "sysdb/corpus/odd-log", oddLog);
  makeSeed(work, out / "trend/corpus/first-start", [](const std::string& p) { tTrendDb db(p); });
  makeSeed(work, out / "trend/corpus/rows", trendRows);
  makeSeed(work, out / "trend/corpus/odd-buckets", oddBuckets);
  fs::remove_all(work);
  return 0;
}
