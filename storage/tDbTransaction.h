#pragma once
// One SQLite transaction held for a scope: BEGIN IMMEDIATE on construction, COMMIT by commit(),
// ROLLBACK when the scope is left without a commit (an exception thrown half-way leaves the
// database as it was). Inside a transaction that is already open the scope is a savepoint, so a
// helper that makes its own scope can run inside a caller's. Callers that share a connection
// across threads hold that connection's lock around the whole scope.
#include "tSqlite.h"

class tDbTransaction {
 public:
  explicit tDbTransaction(tSqliteDb& db);
  ~tDbTransaction();
  tDbTransaction(const tDbTransaction&) = delete;
  tDbTransaction& operator=(const tDbTransaction&) = delete;

  void commit();  // throws tDbError; afterwards the destructor does nothing

 private:
  tSqliteDb& fdb;
  bool fnested = false;
  bool fopen = true;
};
