#pragma once
// Table SysUser, the local accounts: every statement that reads or writes it. Passwords are
// stored as the hash the caller hands over; values travel as bound parameters.
#include <cstdint>
#include <string>
#include <string_view>

#include "MemoryRecords.h"

class tClientDb;
class tSqliteDb;

class tUserStore {
 public:
  explicit tUserStore(tClientDb& db) : fdb(db) {}

  // Creates the table with the administrator's row (Id 0, "admin", group 0, this password hash).
  static void createTable(tSqliteDb& db, const std::string& adminPasswordHash);

  // Every row in Id order; with no rows the list is left as it was.
  void load(tusers& users);
  // True when another account (any account for id -1) has this name; names compare as stored bytes.
  bool exists(std::string_view name, int32_t id);
  // A new row with Id max+1; returns the Id.
  int32_t insert(int32_t usergroup, const std::string& username, const std::string& passwordHash);
  void update(int32_t id, int32_t usergroup, const std::string& username, const std::string& passwordHash);
  void setPassword(int32_t id, const std::string& passwordHash);
  void remove(int32_t id);

 private:
  tClientDb& fdb;
};
