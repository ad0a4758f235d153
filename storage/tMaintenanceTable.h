#pragma once
// The maintenance windows as table MaintenanceWindow of SysDb.dat holds them
// (created when missing; older files open unchanged otherwise). One row per
// window; its chassis are listed by address in one text column, since a window
// names a handful of chassis and is always read and written whole. Values
// always travel as bound parameters. What the columns mean is the business of
// tMaintenanceWindow; this class only stores them.
#include <cstdint>
#include <string>
#include <vector>

class tClientDb;

struct tMaintenanceRow {
  int64_t id = 0;
  std::string reason;
  int kind = 0;                        // 0 once, 1 daily, 2 weekly
  std::string start;                   // first day and time of day, local: "yyyy-MM-dd hh:mm"
  int minutes = 0;                     // how long each time, in minutes of the local clock
  int weekdays = 0;                    // weekly: bit 0 Monday .. bit 6 Sunday
  std::vector<std::string> addresses;  // the chassis, by address
  std::string site{};                  // the chassis's site, "" for the main site (stored as NULL)
  bool operator==(const tMaintenanceRow&) const = default;
};

class tMaintenanceTable {
 public:
  // Creates the table when missing. Throws tDbError when that fails.
  explicit tMaintenanceTable(tClientDb& db);

  // Every window of every site, in id order.
  std::vector<tMaintenanceRow> all() const;
  // Stores a new window with the largest id plus one and returns that id.
  int64_t insert(const tMaintenanceRow& row);
  // Writes the window with row.id; false when there is none.
  bool update(const tMaintenanceRow& row);
  // False when there was no such window.
  bool remove(int64_t id);

  // The addresses as the column holds them, and back (empty entries are dropped).
  static std::string joinAddresses(const std::vector<std::string>& addresses);
  static std::vector<std::string> splitAddresses(const std::string& text);

 private:
  tClientDb& fdb;
};
