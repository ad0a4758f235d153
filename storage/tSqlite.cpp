/*
 * Wraps one SQLite connection. exec, query and scan each refuse to start while interrupted.
 * prepare then compiles the statement once into a cache keyed by its text and binds the
 * parameters; the statement is stepped and handed back through release. query copies every row
 * into a tDbResult, whose readers convert between integer, real and text, while scan lends the
 * current row through tDbRow. interrupt, the progress handler and refuseWhileInterrupted share one
 * stop flag, which stays set until resume.
 */
#include "tSqlite.h"

#include <sqlite3.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Once the cache holds this many statements it is emptied whole before the next one is added, so
// distinct SQL texts cannot grow it without bound.
constexpr size_t kCacheLimit = 64;
// Virtual-machine steps between two looks at the stop flag: a few microseconds of work.
constexpr int kProgressSteps = 1000;

// A REAL read as an integer, as SQLite converts it: toward zero, NaN as 0, and a value beyond the
// 64-bit range as the nearest end of it (a plain cast of such a value is undefined).
int64_t realAsInteger(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exact as a double and is the first value past INT64_MAX; -2^63 equals INT64_MIN, so
  // the strict < lets that value through to the cast.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

std::string errorText(const char* step, sqlite3* db, int code, std::string_view sql) {
  std::string msg = step;
  msg += " [";
  msg += std::to_string(code);
  msg += ": ";
  msg += sqlite3_errstr(code);
  msg += "] SQL: \"";
  msg += sql;
  msg += "\" Message: ";
  msg += db ? sqlite3_errmsg(db) : "";
  return msg;
}

void bindAll(sqlite3* db, sqlite3_stmt* stmt, const std::vector<tDbValue>& params, std::string_view sql) {
  for (size_t i = 0; i < params.size(); ++i) {
    const int idx = static_cast<int>(i + 1);
    int rc = SQLITE_OK;
    const tDbValue& v = params[i];
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt, idx);
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, idx, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, idx, *d);
    } else {
      const std::string& s = std::get<std::string>(v);
      // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, and the explicit length
      // keeps any NUL bytes inside the string.
      rc = sqlite3_bind_text64(stmt, idx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) throw tDbError(errorText("Could not prepare SQL statement", db, rc, sql));
  }
}

tDbValue columnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, col);
    case SQLITE_NULL:
      return std::monostate{};
    // Text and blob columns both become a std::string of their exact byte count; a null pointer,
    // as for an empty value, reads as empty.
    default: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      return std::string(p ? p : "", p ? static_cast<size_t>(n) : 0);
    }
  }
}

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp never reads past the shorter name.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

tDbResult::tDbResult(std::vector<std::string> columns, std::vector<std::vector<tDbValue>> rows)
    : fcolumns(std::move(columns)), frows(std::move(rows)) {}

const tDbValue& tDbResult::field(std::string_view name) const {
  for (size_t i = 0; i < fcolumns.size(); ++i) {
    // When two columns share a name, the first one is read.
    if (sameName(fcolumns[i], name)) {
      // An unknown name still throws "not found" on an empty result, because the column is looked
      // up before the row is checked.
      if (eof()) throw tDbError("No current row in dataset: " + std::string(name));
      return frows[fcur][i];
    }
  }
  throw tDbError("Field not found in dataset: " + std::string(name));
}

int64_t tDbResult::fieldAsInteger(std::string_view name) const {
  const tDbValue& v = field(name);
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) return realAsInteger(*d);
  // Text is parsed as a base-10 number from its start; text without leading digits gives 0.
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

double tDbResult::fieldAsDouble(std::string_view name) const {
  const tDbValue& v = field(name);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
  return 0;
}

std::string tDbResult::fieldAsString(std::string_view name) const {
  const tDbValue& v = field(name);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[32];
    // %.15g keeps 15 significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20".
    std::snprintf(buf, sizeof buf, "%.15g", *d);
    return buf;
  }
  return {};
}

bool tDbResult::fieldIsNull(std::string_view name) const {
  return std::holds_alternative<std::monostate>(field(name));
}

tSqliteDb::tSqliteDb(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg =
        "Failed to open database " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // A failed open can still hand back a handle that must be closed; closing a null handle does
    // nothing.
    sqlite3_close(db);
    throw tDbError(msg);
  }
  // SQLite opens a foreign file lazily; read the schema now so that a file
  // that is not a database fails here rather than at the first statement.
  const int check = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
  if (check != SQLITE_OK) {
    std::string msg = "Failed to open database " + path + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    throw tDbError(msg);
  }
  fdb = db;
  // The handler registered next returns nonzero once this flag is set. SQLite then ends the
  // running statement with SQLITE_INTERRUPT, at most kProgressSteps steps later.
  fstop = std::make_unique<std::atomic<bool>>(false);
  // sqlite3_interrupt alone misses a statement that starts just after it; the flag catches those.
  sqlite3_progress_handler(
      fdb, kProgressSteps, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
      fstop.get());
}

void tSqliteDb::interrupt() {
  if (!fdb) return;
  // The flag is set before sqlite3_interrupt, so a statement that starts after that call already
  // finds it set.
  fstop->store(true);
  sqlite3_interrupt(fdb);
}

int64_t tSqliteDb::totalChanges() const {
  return fdb ? sqlite3_total_changes64(fdb) : 0;
}

void tSqliteDb::resume() {
  if (fstop) fstop->store(false);
}

void tSqliteDb::fail(const char* step, int rc, std::string_view sql) const {
  std::string text = errorText(step, fdb, rc, sql);
  // An extended result code keeps its primary code in the low byte, so the mask maps each variant
  // to its class.
  switch (rc & 0xff) {
    case SQLITE_INTERRUPT:
      throw tDbInterrupted(text);
    case SQLITE_FULL:
      throw tDbFull(text);
    default:
      throw tDbError(text);
  }
}

bool tSqliteDb::inTransaction() const {
  // SQLite reports autocommit as nonzero outside any explicit transaction, so zero means one is
  // open.
  return fdb && sqlite3_get_autocommit(fdb) == 0;
}

void tSqliteDb::onWalCommit(std::function<void(int pages)> callback) {
  if (!fdb) return;
  fwalCommit = std::make_unique<std::function<void(int)>>(std::move(callback));
  sqlite3_wal_hook(
      fdb,
      [](void* ctx, sqlite3*, const char*, int pages) {
        (*static_cast<std::function<void(int)>*>(ctx))(pages);
        // Any other return value would make the committing statement report an error.
        return SQLITE_OK;
      },
      fwalCommit.get());
}

void tSqliteDb::tStmtDeleter::operator()(sqlite3_stmt* s) const {
  sqlite3_finalize(s);
}

tSqliteDb::~tSqliteDb() {
  close();
}

void tSqliteDb::close() {
  fcache.clear();  // statements are finalised before their connection closes
  if (fdb && fstop && fstop->load()) {
    // SQLite keeps an interrupt pending until a statement starts on an idle connection, and the
    // checkpoint that closing runs would stop on it, leaving the write-ahead log behind.
    fstop->store(false);
    sqlite3_exec(fdb, "SELECT 1", nullptr, nullptr, nullptr);
  }
  // The handle can be null here, which makes close safe to run again on a closed or moved-from
  // object.
  sqlite3_close(fdb);
  fdb = nullptr;
  // The hook's callback is freed only once the connection is gone, so SQLite can no longer call
  // it.
  fwalCommit.reset();
}

tSqliteDb::tSqliteDb(tSqliteDb&& other) noexcept
    : fdb(other.fdb),
      fstop(std::move(other.fstop)),
      fwalCommit(std::move(other.fwalCommit)),
      fcache(std::move(other.fcache)) {
  // With a null handle, the moved-from object's destructor closes nothing. Its map is cleared
  // because a moved-from container is left in an unspecified state.
  other.fdb = nullptr;
  other.fcache.clear();
}

tSqliteDb& tSqliteDb::operator=(tSqliteDb&& other) noexcept {
  if (this != &other) {
    close();
    fdb = other.fdb;
    fstop = std::move(other.fstop);
    fwalCommit = std::move(other.fwalCommit);
    fcache = std::move(other.fcache);
    other.fdb = nullptr;
    other.fcache.clear();
  }
  return *this;
}

// Prepares only the first statement of `sql`; the rest of the text is ignored.
sqlite3_stmt* tSqliteDb::prepare(std::string_view sql, const std::vector<tDbValue>& params) {
  if (!fdb)
    throw tDbError("Could not prepare SQL statement: database is not open. SQL: \"" + std::string(sql) +
                   "\"");
  // The key is the exact SQL text, so two texts that differ only in spacing get separate
  // statements.
  std::string key(sql);
  auto it = fcache.find(key);
  if (it == fcache.end()) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(fdb, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // Wrapping the statement at once finalises it on every exit, including the throw from fail.
    tStmt stmt(raw);
    if (rc != SQLITE_OK) fail("Could not prepare SQL statement", rc, sql);
    // A text holding only whitespace or comments compiles to no statement. exec and scan then do
    // nothing, and query returns an empty result.
    if (!stmt) return nullptr;
    if (fcache.size() >= kCacheLimit) fcache.clear();
    it = fcache.emplace(std::move(key), std::move(stmt)).first;
  }
  sqlite3_stmt* stmt = it->second.get();
  try {
    // A failed bind would leave the cached statement partly bound; it is released before the
    // rethrow so the next user starts clean.
    bindAll(fdb, stmt, params, sql);
  } catch (...) {
    release(stmt);
    throw;
  }
  return stmt;
}

// Makes a cached statement ready for its next use and lets go of its bound values.
void tSqliteDb::release(sqlite3_stmt* stmt) {
  // Clearing the bindings sets every parameter back to NULL, so a later call with fewer parameters
  // cannot reuse old values.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

// While interrupted, a statement too short for the progress handler to see would still run; it is
// refused before it starts. A rollback is let through: it is how an interrupted transaction ends.
void tSqliteDb::refuseWhileInterrupted(std::string_view sql) const {
  if (!interrupted()) return;
  // The first eight characters are compared without regard to case, so "rollback" and "ROLLBACK TO
  // sp" both pass.
  const std::string_view head = sql.substr(0, 8);
  if (head.size() == 8 && strncasecmp(head.data(), "ROLLBACK", 8) == 0) return;
  throw tDbInterrupted("Error executing SQL statement [" + std::to_string(SQLITE_INTERRUPT) + ": " +
                       sqlite3_errstr(SQLITE_INTERRUPT) + "] SQL: \"" + std::string(sql) + "\"");
}

void tSqliteDb::exec(std::string_view sql, const std::vector<tDbValue>& params) {
  refuseWhileInterrupted(sql);
  sqlite3_stmt* stmt = prepare(sql, params);
  if (!stmt) return;
  int rc;
  // Rows are stepped past and discarded, so a SELECT given to exec runs to its end without
  // results.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    // The message is read before the reset, which may replace it.
    try {
      fail("Error executing SQL statement", rc, sql);
    } catch (...) {
      release(stmt);
      throw;
    }
  }
  release(stmt);
}

int64_t tDbRow::integer(int col) const {
  return sqlite3_column_int64(fstmt, col);
}

std::string_view tDbRow::text(int col) const {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(fstmt, col));
  // The view points into SQLite's buffer for this column and holds only until the statement steps
  // again or is reset.
  return t ? std::string_view(t, static_cast<size_t>(sqlite3_column_bytes(fstmt, col))) : std::string_view();
}

void tSqliteDb::scan(std::string_view sql, const std::vector<tDbValue>& params,
                     const std::function<void(const tDbRow&)>& row) {
  refuseWhileInterrupted(sql);
  sqlite3_stmt* stmt = prepare(sql, params);
  if (!stmt) return;
  // The guard releases the statement however the scan ends, including an exception from the
  // callback or from fail.
  struct tRelease {
    tSqliteDb* db;
    sqlite3_stmt* s;
    ~tRelease() { db->release(s); }
  } releaseOnExit{this, stmt};
  const tDbRow current(stmt);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(current);
  if (rc != SQLITE_DONE) fail("Error executing SQL statement", rc, sql);
}

tDbResult tSqliteDb::query(std::string_view sql, const std::vector<tDbValue>& params) {
  refuseWhileInterrupted(sql);
  sqlite3_stmt* stmt = prepare(sql, params);
  if (!stmt) return {};
  struct tRelease {
    tSqliteDb* db;
    sqlite3_stmt* s;
    ~tRelease() { db->release(s); }
  } releaseOnExit{this, stmt};
  // The names come from the prepared statement, so a result with no rows still knows its columns.
  const int ncol = sqlite3_column_count(stmt);
  std::vector<std::string> columns;
  columns.reserve(ncol);
  for (int c = 0; c < ncol; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    columns.emplace_back(name ? name : "");
  }
  std::vector<std::vector<tDbValue>> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<tDbValue>& row = rows.emplace_back();
    row.reserve(ncol);
    for (int c = 0; c < ncol; ++c) row.push_back(columnValue(stmt, c));
  }
  // On a failed step the rows read so far are dropped, and the caller gets only the exception.
  if (rc != SQLITE_DONE) fail("Error executing SQL statement", rc, sql);
  return tDbResult(std::move(columns), std::move(rows));
}
