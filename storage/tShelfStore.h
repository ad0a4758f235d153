#pragma once
// Where shelved alarms outlive the program: one row per shelved condition in table AlarmShelf of
// SysDb.dat, created when missing (older files open unchanged otherwise). A condition is named by
// its device's address, not by the handle the device has in one run. Values travel as bound
// parameters; times are seconds since 1970 (UTC), so a change of time zone moves nothing.
//
// Two sites may reach chassis of the same address. The table's one-row-per-condition constraint
// names the address, so a row of a site other than the main one keeps "address@site" in faddress
// (and the site in fsite): the sites' conditions stay apart, and an older program, which knows no
// sites, matches none of its chassis to another site's shelf. Records carry the bare address.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class tClientDb;

struct tShelfRecord {
  std::string address;  // the device's (or, for the server link, the server's) address
  int cause = 0;        // as the alarms number their causes
  int a = 0;
  int k = 0;
  std::string name;       // the device's name then, for the texts shown before the condition returns
  std::string condition;  // what the alarm said
  std::string user;
  std::string reason;
  std::optional<int64_t> until;  // none: one-shot, until the condition clears
  int64_t at = 0;                // when it was shelved
  std::string site{};            // the chassis's site, "" for the main site
  bool operator==(const tShelfRecord&) const = default;
};

class tShelfStore {
 public:
  // Creates AlarmShelf when missing. Throws tDbError when that fails.
  explicit tShelfStore(tClientDb& db);

  // The shelves still in force at `now` (of every site): a timed one until its end, a one-shot one
  // for `longest` seconds after it was made. The others are deleted first. Oldest first.
  std::vector<tShelfRecord> loadCurrent(int64_t now, int64_t longest);
  // Stores the records (replacing any of the same condition), or deletes the conditions' rows, all
  // in one transaction. A failure is reported on stderr (false): the shelves in memory still hold.
  bool save(std::span<const tShelfRecord> records);
  bool remove(std::span<const tShelfRecord> conditions);
  bool save(const std::vector<tShelfRecord>& records) { return save(std::span<const tShelfRecord>(records)); }
  bool remove(const std::vector<tShelfRecord>& conditions) {
    return remove(std::span<const tShelfRecord>(conditions));
  }
  // Every stored row, oldest first (for tests and support).
  std::vector<tShelfRecord> all() const;

 private:
  tClientDb& fdb;
};
