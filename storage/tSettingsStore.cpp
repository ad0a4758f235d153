/*
 * Keeps the single row of SysTb in step with a tsysrun. createTable seeds the row on a new file,
 * load copies its four columns into the record, and save overwrites them with bound integers.
 */
#include "tSettingsStore.h"

#include "tClientDb.h"
#include "tSqlite.h"

void tSettingsStore::createTable(tSqliteDb& db) {
  db.exec(
      "CREATE TABLE SysTb ([portnum] INTEGER,[logclear] INTEGER ,[offtime] INTEGER,[querytime] INTEGER);");
  db.exec("INSERT INTO SysTb(portnum,logclear,offtime,querytime) values (8088,10000,3,1)");
}

void tSettingsStore::load(tsysrun& sysrun) {
  tDbResult r = fdb.query("select * FROM SysTb  ");
  if (r.count() == 0) return;
  sysrun.portnum = static_cast<int32_t>(r.fieldAsInteger("portnum"));
  sysrun.logclear = static_cast<int32_t>(r.fieldAsInteger("logclear"));
  sysrun.offtime = static_cast<int32_t>(r.fieldAsInteger("offtime"));
  sysrun.querytime = static_cast<int32_t>(r.fieldAsInteger("querytime"));
}

void tSettingsStore::save(int32_t portnum, int32_t offtime, int32_t logclear, int32_t querytime) {
  // The parameters follow this signature's order (portnum, offtime, logclear, querytime), not the
  // order of the table's columns.
  fdb.execsql("update SysTb set portnum=?1,offtime=?2,logclear=?3,querytime=?4",
              {int64_t{portnum}, int64_t{offtime}, int64_t{logclear}, int64_t{querytime}});
}
