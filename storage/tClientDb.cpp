#include "tClientDb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "tDbTransaction.h"
#include "tDeviceStore.h"

namespace {

// Table names cannot be bound; only the program's own tables are accepted.
const std::string& checkedTable(std::string_view table) {
  static const std::array<std::string, 5> known = {"SysTb", "SysDEV", "SysUser", "SysLOG", "LOGrule"};
  for (const std::string& t : known) {
    if (t == table) return t;
  }
  throw tDbError("Unknown table: " + std::string(table));
}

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

tClientDb::tClientDb(const std::string& path, const std::function<std::string()>& seedAdminPasswordHash)
    : fpath(path), flog(*this), fusers(*this), fsettings(*this), frules(*this) {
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
  if (!tableExists("SysTb")) tSettingsStore::createTable(sldb);
  if (!tableExists("SysDEV")) tDeviceStore::createTable(sldb);
  if (!tableExists("SysUser"))
    tUserStore::createTable(sldb, seedAdminPasswordHash ? seedAdminPasswordHash() : std::string());
  if (!tableExists("SysLOG")) tLogStore::createTable(sldb);
  tLogStore::createIndexes(sldb);
  if (!tableExists("LOGrule")) tRuleTable::createTable(sldb);
  addSiteColumn("SysLOG");
  addSiteColumn("LOGrule");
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

void tClientDb::addSiteColumn(std::string_view table) {
  // Table names cannot be bound: only the tables that carry a site are accepted.
  static const std::array<std::string, 5> sited = {"SysLOG", "SysAudit", "LOGrule", "AlarmShelf",
                                                   "MaintenanceWindow"};
  const auto known = std::find(sited.begin(), sited.end(), table);
  if (known == sited.end()) throw tDbError("No site column for table: " + std::string(table));
  std::lock_guard g(fmutex);
  tDbResult columns = sldb.query("PRAGMA table_info(" + *known + ")");
  for (; !columns.eof(); columns.next())
    if (lower(columns.fieldAsString("name")) == "fsite") return;
  // Additive only: a nullable column, so older programs reading the other columns go on as before.
  watchSpace([&] { sldb.exec("ALTER TABLE " + *known + " ADD COLUMN [fsite] VARCHAR (50)"); });
}

void tClientDb::execsql(std::string_view sql, const std::vector<tDbValue>& params) {
  std::lock_guard g(fmutex);
  watchSpace([&] { sldb.exec(sql, params); });
}

tDbResult tClientDb::query(std::string_view sql, const std::vector<tDbValue>& params) {
  std::lock_guard g(fmutex);
  return sldb.query(sql, params);
}

void tClientDb::scan(std::string_view sql, const std::vector<tDbValue>& params,
                     const std::function<void(const tDbRow&)>& row) {
  std::lock_guard g(fmutex);
  sldb.scan(sql, params, row);
}

int32_t tClientDb::insertWithNextId(std::string_view table, std::string_view sql,
                                    const std::vector<tDbValue>& params) {
  std::lock_guard g(fmutex);
  int32_t id = 0;
  watchSpace([&] {
    // One transaction: no other connection can take the same Id between the lookup and the insert.
    tDbTransaction tx(sldb);
    id = getmaxidbytable(table) + 1;
    std::vector<tDbValue> all;
    all.reserve(params.size() + 1);
    all.emplace_back(int64_t{id});
    all.insert(all.end(), params.begin(), params.end());
    sldb.exec(sql, all);
    tx.commit();
  });
  return id;
}

int32_t tClientDb::addLogRows(std::span<const tLogRow> rows) {
  return flog.addRows(rows);
}

void tClientDb::initsys(tsysrun& sysrun) {
  fsettings.load(sysrun);
}

void tClientDb::inituser(tusers& users) {
  fusers.load(users);
}

void tClientDb::getlogbytime(std::string_view fip, tsyslogs& logs, const tDateTime& start,
                             const tDateTime& end) {
  flog.getlogbytime(fip, logs, start, end);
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
  return fusers.exists(name, id);
}

void tClientDb::initrules(std::vector<tboxpowalarm>& rules) {
  frules.load(rules);
}

void tClientDb::inTransaction(const std::function<void()>& body) {
  auto held = lock();
  watchSpace([&] {
    tDbTransaction tx(sldb);
    body();
    tx.commit();
  });
}

void tClientDb::interrupt() {
  sldb.interrupt();
}

void tClientDb::resume() {
  sldb.resume();
}

// A full disk refuses every write until space returns: it is reported when it starts and when it
// ends, not at each refused row. The refused write's error still reaches its caller, which must not
// count the row as stored.
void tClientDb::watchSpace(const std::function<void()>& write) {
  // Nested calls (a statement inside a transaction) leave the verdict to the outermost one: only a
  // committed change shows that space has returned.
  const bool outermost = fwriteDepth++ == 0;
  const int64_t before = sldb.totalChanges();
  try {
    write();
  } catch (const tDbFull& e) {
    --fwriteDepth;
    if (!fout_of_space.exchange(true))
      std::cerr << "tarvelion: " << fpath << " is full; nothing more is stored until space is freed ("
                << e.what() << ")\n";
    throw;
  } catch (...) {
    --fwriteDepth;
    throw;
  }
  --fwriteDepth;
  if (outermost && sldb.totalChanges() != before && fout_of_space.exchange(false))
    std::cerr << "tarvelion: " << fpath << " is writable again\n";
}
