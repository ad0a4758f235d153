#pragma once
// A thin RAII wrapper over the SQLite C API: open, execute one statement with
// bound values, run a query to completion with every row in memory, and read
// columns by case-insensitive name (NULL reads as 0 or empty text).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Error text names the failed step, SQLite's code with its description, the statement and SQLite's message.
class tDbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A statement stopped by interrupt(): nothing it would have written is kept.
class tDbInterrupted : public tDbError {
 public:
  using tDbError::tDbError;
};

// A write refused because the disk (or the file's size limit) is full: nothing of it was stored.
class tDbFull : public tDbError {
 public:
  using tDbError::tDbError;
};

using tDbValue = std::variant<std::monostate, int64_t, double, std::string>;

class tDbResult {
 public:
  tDbResult() = default;
  tDbResult(std::vector<std::string> columns, std::vector<std::vector<tDbValue>> rows);

  size_t count() const { return frows.size(); }
  bool eof() const { return fcur >= frows.size(); }
  void next() { ++fcur; }
  void first() { fcur = 0; }
  // Column of the current row by name, any letter case. Throws tDbError
  // "Field not found in dataset: <name>" for an unknown name.
  int64_t fieldAsInteger(std::string_view name) const;
  double fieldAsDouble(std::string_view name) const;
  std::string fieldAsString(std::string_view name) const;
  bool fieldIsNull(std::string_view name) const;

 private:
  const tDbValue& field(std::string_view name) const;
  std::vector<std::string> fcolumns;
  std::vector<std::vector<tDbValue>> frows;
  size_t fcur = 0;
};

// The current row of a scan: columns by position, valid only inside the scan's callback (the text
// points into SQLite's own buffer). NULL reads as 0 or empty text.
class tDbRow {
 public:
  explicit tDbRow(sqlite3_stmt* stmt) : fstmt(stmt) {}
  int64_t integer(int col) const;
  std::string_view text(int col) const;

 private:
  sqlite3_stmt* fstmt;
};

class tSqliteDb {
 public:
  tSqliteDb() = default;
  explicit tSqliteDb(const std::string& path);  // throws "Failed to open database"
  ~tSqliteDb();
  tSqliteDb(tSqliteDb&&) noexcept;
  tSqliteDb& operator=(tSqliteDb&&) noexcept;

  void exec(std::string_view sql, const std::vector<tDbValue>& params = {});
  tDbResult query(std::string_view sql, const std::vector<tDbValue>& params = {});
  // Hands each row of a query to `row` as it is stepped, holding none of them: for reports that
  // pass once over a large range and keep only their sums.
  void scan(std::string_view sql, const std::vector<tDbValue>& params,
            const std::function<void(const tDbRow&)>& row);
  bool isOpen() const { return fdb != nullptr; }
  // True while a transaction begun on this connection is open.
  bool inTransaction() const;
  // Called after each commit in WAL mode with the number of pages in the log. The callback must
  // not use this connection.
  void onWalCommit(std::function<void(int pages)> callback);

  // Stops the statement running on this connection on any thread, and every statement started
  // afterwards, with tDbInterrupted, until resume(). Safe to call from any thread while the
  // connection is open: shutdown uses it to end a long delete that a worker is in the middle of.
  void interrupt();
  void resume();
  // Rows changed by this connection since it opened (committed or not).
  int64_t totalChanges() const;
  bool interrupted() const { return fstop && fstop->load(); }

 private:
  struct tStmtDeleter {
    void operator()(sqlite3_stmt* s) const;
  };
  using tStmt = std::unique_ptr<sqlite3_stmt, tStmtDeleter>;

  // A prepared statement for `sql`, bound to `params`; none when the text holds no statement.
  sqlite3_stmt* prepare(std::string_view sql, const std::vector<tDbValue>& params);
  void release(sqlite3_stmt* stmt);
  void close();

  void refuseWhileInterrupted(std::string_view sql) const;
  // Throws the error for a failed step: tDbInterrupted, tDbFull or tDbError.
  [[noreturn]] void fail(const char* step, int rc, std::string_view sql) const;

  sqlite3* fdb = nullptr;
  // Read by SQLite's progress handler; a fixed address, so the connection can move.
  std::unique_ptr<std::atomic<bool>> fstop;
  std::unique_ptr<std::function<void(int)>> fwalCommit;  // a fixed address for SQLite's hook
  // Statements the program runs again and again (event rows, max(Id)) are prepared once.
  std::unordered_map<std::string, tStmt> fcache;
};
