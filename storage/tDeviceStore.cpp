/*
 * Creates the empty SysDEV table with its Id, ip and name columns.
 */
#include "tDeviceStore.h"

#include "tSqlite.h"

void tDeviceStore::createTable(tSqliteDb& db) {
  db.exec("CREATE TABLE SysDEV ([Id] INTEGER PRIMARY KEY,[ip] VARCHAR (15),[fname] VARCHAR (50));");
}
