#pragma once
// Table SysDEV. The device list comes from the server each run, so the program only creates the
// table (older installations and other tools expect it in the file).
class tSqliteDb;

class tDeviceStore {
 public:
  static void createTable(tSqliteDb& db);
};
