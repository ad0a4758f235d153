#include "tClientDb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "FixedText.h"
#include "tDbTransaction.h"

namespace {

constexpr const char* kCreateSysTb =
    "CREATE TABLE SysTb ([portnum] INTEGER,[logclear] INTEGER ,[offtime] INTEGER,[querytime] INTEGER);";
constexpr const char* kSeedSysTb =
    "INSERT INTO SysTb(portnum,logclear,offtime,querytime) values (8088,10000,3,1)";
constexpr const char* kCreateSysDEV =
    "CREATE TABLE SysDEV ([Id] INTEGER PRIMARY KEY,[ip] VARCHAR (15),[fname] VARCHAR (50));";
constexpr const char* kCreateSysUser =
    "CREATE TABLE SysUser ([Id] INTEGER PRIMARY KEY,[usergroup] INTEGER,[username] VARCHAR (50),[password] "
    "VARCHAR "
    "(50));";
constexpr const char* kSeedSysUser =
    "INSERT INTO SysUser(Id,username,usergroup,password) values (0,'admin',0,?1)";
constexpr const char* kCreateSysLOG =
    "CREATE TABLE SysLOG ([Id] INTEGER PRIMARY KEY,[fip] VARCHAR (15),[faddr] INTEGER,[fport] INTEGER, "
    "[fevent] "
    "INTEGER, [flevel] INTEGER,[ftime] datetime );";
// A day's query of the log viewer must not scan the whole log.
constexpr const char* kIndexSysLOG = "CREATE INDEX IF NOT EXISTS idx_SysLOG_ftime ON SysLOG(ftime)";

std::string createLOGrule() {
  std::string sql = "CREATE TABLE LOGrule ([Id] INTEGER PRIMARY KEY,[devid] INTEGER,";
  for (int n = 1; n <= 16; ++n) {
    const std::string p = std::to_string(n);
    if (n > 1) sql += ",";
    sql += "[curvlaue_" + p + "] REAL,[curpre_" + p + "] INTEGER, [volvlaue_" + p + "] REAL,[volpre_" + p +
           "] INTEGER,[powvlaue_" + p + "] REAL,[powpre_" + p + "] INTEGER";
  }
  sql += " );";
  return sql;
}

// Table names cannot be bound; only the program's own tables are accepted.
const std::string& checkedTable(std::string_view table) {
  static const std::array<std::string, 5> known = {"SysTb", "SysDEV", "SysUser", "SysLOG", "LOGrule"};
  for (const std::string& t : known) {
    if (t == table) return t;
  }
  throw tDbError("Unknown table: " + std::string(table));
}

constexpr const char* kInsertSysLOG =
    "INSERT INTO SysLOG( Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,?2,?3,?4,?5,?6,?7)";

// The database holds password hashes: a new file is private whatever the umask. SQLite creates the
// -wal, -shm and -journal files with the database file's mode, so they follow. An existing file
// keeps the mode its owner gave it.
void createPrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;  // there already, or not creatable: opening it reports the latter
  ::fchmod(fd, 0600);
  ::close(fd);
}

std::string lower(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

}  // namespace

tClientDb::tClientDb(const std::string& path, const std::function<std::string()>& seedAdminPasswordHash) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  try {
    if (!existed) createPrivateFile(path);
    sldb = tSqliteDb(path);
    createSchema(seedAdminPasswordHash);
    startCheckpointer(path);
  } catch (...) {
    fcheckpointer.reset();
    sldb = tSqliteDb();
    // A file this constructor created is removed again, so a failed first start leaves nothing behind.
    if (!existed) {
      std::filesystem::remove(path, ec);
      for (const char* side : {"-journal", "-wal", "-shm"}) std::filesystem::remove(path + side, ec);
    }
    throw;
  }
}

tClientDb::~tClientDb() = default;

void tClientDb::createSchema(const std::function<std::string()>& seedAdminPasswordHash) {
  // Write-ahead logging lets a backup or a report read the file while the console writes, and an
  // event row costs an append to the log instead of a journal round-trip. NORMAL syncs only at
  // checkpoints: a committed row survives the program's end, at worst the last rows before a power
  // cut are lost. The mode is stored in the file, so an older database is converted on first open.
  sldb.exec("PRAGMA journal_mode = WAL");
  sldb.exec("PRAGMA synchronous = NORMAL");
  if (!tableExists("SysTb")) {
    sldb.exec(kCreateSysTb);
    sldb.exec(kSeedSysTb);
  }
  if (!tableExists("SysDEV")) sldb.exec(kCreateSysDEV);
  if (!tableExists("SysUser")) {
    sldb.exec(kCreateSysUser);
    sldb.exec(kSeedSysUser, {seedAdminPasswordHash ? seedAdminPasswordHash() : std::string()});
  }
  if (!tableExists("SysLOG")) sldb.exec(kCreateSysLOG);
  sldb.exec(kIndexSysLOG);
  if (!tableExists("LOGrule")) sldb.exec(createLOGrule());
}

// The log is copied back into the file by a thread of its own (as SQLite would after 1000 pages),
// so an event row written on the window thread never waits for the syncs of a checkpoint.
void tClientDb::startCheckpointer(const std::string& path) {
  if (sldb.query("PRAGMA journal_mode").fieldAsString("journal_mode") != "wal") return;
  constexpr int kPagesBeforeCheckpoint = 1000;
  fcheckpointer = std::make_unique<tWalCheckpointer>(path);
  sldb.exec("PRAGMA wal_autocheckpoint = 0");
  sldb.onWalCommit([this](int pages) {
    if (pages >= kPagesBeforeCheckpoint && fcheckpointer) fcheckpointer->poke();
  });
}

bool tClientDb::tableExists(std::string_view name) {
  std::lock_guard g(fmutex);
  return sldb.query("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?1 ",
                    {lower(name)})
             .count() > 0;
}

void tClientDb::execsql(std::string_view sql, const std::vector<tDbValue>& params) {
  std::lock_guard g(fmutex);
  sldb.exec(sql, params);
}

tDbResult tClientDb::query(std::string_view sql, const std::vector<tDbValue>& params) {
  std::lock_guard g(fmutex);
  return sldb.query(sql, params);
}

int32_t tClientDb::insertWithNextId(std::string_view table, std::string_view sql,
                                    const std::vector<tDbValue>& params) {
  std::lock_guard g(fmutex);
  // One transaction: no other connection can take the same Id between the lookup and the insert.
  tDbTransaction tx(sldb);
  const int32_t id = getmaxidbytable(table) + 1;
  std::vector<tDbValue> all;
  all.reserve(params.size() + 1);
  all.emplace_back(int64_t{id});
  all.insert(all.end(), params.begin(), params.end());
  sldb.exec(sql, all);
  tx.commit();
  return id;
}

int32_t tClientDb::addLogRows(std::span<const tLogRow> rows) {
  if (rows.empty()) return 0;
  std::lock_guard g(fmutex);
  tDbTransaction tx(sldb);
  const int32_t first = getmaxidbytable("SysLOG") + 1;
  int64_t id = first;
  for (const tLogRow& row : rows) {
    sldb.exec(kInsertSysLOG, {id++, row.fip, row.faddr, int64_t{row.fport}, int64_t{row.fevent},
                              int64_t{row.flevel}, row.ftime.text()});
  }
  tx.commit();
  return first;
}

void tClientDb::initsys(tsysrun& sysrun) {
  tDbResult r = query("select * FROM SysTb  ");
  if (r.count() == 0) return;
  sysrun.portnum = static_cast<int32_t>(r.fieldAsInteger("portnum"));
  sysrun.logclear = static_cast<int32_t>(r.fieldAsInteger("logclear"));
  sysrun.offtime = static_cast<int32_t>(r.fieldAsInteger("offtime"));
  sysrun.querytime = static_cast<int32_t>(r.fieldAsInteger("querytime"));
}

void tClientDb::inituser(tusers& users) {
  tDbResult r = query("select * FROM SysUser order by id ");
  if (r.count() == 0) return;
  users.assign(r.count(), tuser{});
  for (tuser& u : users) {
    u.id = static_cast<int32_t>(r.fieldAsInteger("Id"));
    u.usergroup = static_cast<int32_t>(r.fieldAsInteger("usergroup"));
    u.username = cutToBytes(r.fieldAsString("username"), 50);
    // A hash string is longer than 50 bytes and is kept whole; legacy clear text is
    // kept whole too so that it can be hashed exactly as the user typed it.
    u.password = r.fieldAsString("password");
    r.next();
  }
}

void tClientDb::getlogbytime(std::string_view fip, tsyslogs& logs, const tDateTime& start,
                             const tDateTime& end) {
  tDbResult r;
  if (!fip.empty()) {
    r = query("select * FROM SysLOG where ftime >= ?1 and ftime <=?2 and fip=?3",
              {start.text(), end.text(), std::string(fip)});
  } else {
    r = query("select * FROM SysLOG where ftime >= ?1 and ftime <=?2", {start.text(), end.text()});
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

int32_t tClientDb::getmaxidbytable(std::string_view table) {
  tDbResult r = query("select max(Id) FROM " + checkedTable(table));
  return r.count() == 0 ? 0 : static_cast<int32_t>(r.fieldAsInteger("max(Id)"));
}

int64_t tClientDb::getcountbytable(std::string_view table) {
  tDbResult r = query("select count(*) FROM " + checkedTable(table));
  return r.count() == 0 ? 0 : r.fieldAsInteger("count(*)");
}

bool tClientDb::isuserexist(std::string_view name, int32_t id) {
  if (id == -1) return query("select Id FROM SysUser where username=?1", {std::string(name)}).count() > 0;
  return query("select Id FROM SysUser where username=?1 and Id<>?2", {std::string(name), int64_t{id}})
             .count() > 0;
}

void tClientDb::initrules(std::vector<tboxpowalarm>& rules) {
  tDbResult r = query("select * FROM LOGrule order by id ");
  if (r.count() == 0) return;
  rules.assign(r.count(), tboxpowalarm{});
  for (tboxpowalarm& rule : rules) {
    rule.id = static_cast<int32_t>(r.fieldAsInteger("id"));
    rule.devid = static_cast<int32_t>(r.fieldAsInteger("devid"));
    std::array<tpowalarm, 16> settings{};
    for (int n = 1; n <= 16; ++n) {
      const std::string p = std::to_string(n);
      tpowalarm& a = settings[static_cast<size_t>(n - 1)];
      a.alarm_power_Current_v = r.fieldAsDouble("curvlaue_" + p);
      a.alarm_power_Current = r.fieldAsDouble("curpre_" + p);
      a.alarm_power_Voltage_v = r.fieldAsDouble("volvlaue_" + p);
      a.alarm_power_Voltage = r.fieldAsDouble("volpre_" + p);
      a.alarm_power_Power_v = r.fieldAsDouble("powvlaue_" + p);
      a.alarm_power_Power = r.fieldAsDouble("powpre_" + p);
    }
    rule.fpowalarms = settings;  // held up to its last port that is set
    r.next();
  }
}

void tClientDb::inTransaction(const std::function<void()>& body) {
  auto held = lock();
  tDbTransaction tx(sldb);
  body();
  tx.commit();
}
