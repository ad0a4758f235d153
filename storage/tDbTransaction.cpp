#include "tDbTransaction.h"

tDbTransaction::tDbTransaction(tSqliteDb& db) : fdb(db) { fdb.exec("BEGIN IMMEDIATE"); }

tDbTransaction::~tDbTransaction() {
  if (!fopen) return;
  try {
    fdb.exec("ROLLBACK");
  } catch (const tDbError&) {
    // SQLite already rolled back (e.g. after a full disk); nothing is left to undo.
  }
}

void tDbTransaction::commit() {
  fdb.exec("COMMIT");
  fopen = false;
}
