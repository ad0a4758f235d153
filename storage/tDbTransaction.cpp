#include "tDbTransaction.h"

tDbTransaction::tDbTransaction(tSqliteDb& db) : fdb(db), fnested(db.inTransaction()) {
  fdb.exec(fnested ? "SAVEPOINT tDbTransaction" : "BEGIN IMMEDIATE");
}

tDbTransaction::~tDbTransaction() {
  if (!fopen) return;
  try {
    if (fnested) {
      fdb.exec("ROLLBACK TO tDbTransaction");
      fdb.exec("RELEASE tDbTransaction");
    } else {
      fdb.exec("ROLLBACK");
    }
  } catch (const tDbError&) {
    // SQLite already rolled back (e.g. after a full disk); nothing is left to undo.
  }
}

void tDbTransaction::commit() {
  fdb.exec(fnested ? "RELEASE tDbTransaction" : "COMMIT");
  fopen = false;
}
