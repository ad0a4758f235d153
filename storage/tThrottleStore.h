#pragma once
// Where the count of failed password attempts (login and screen lock alike) outlives the program:
// one row in table SysThrottle of SysDb.dat, created when missing (older files open unchanged
// otherwise). Without it, restarting the program would wipe a lockout.
#include <cstdint>

class tClientDb;

struct tThrottleRecord {
  int32_t failures = 0;     // failed attempts in a row
  int64_t lockedUntil = 0;  // end of a lockout, seconds since 1970 (UTC); 0 when none
  bool operator==(const tThrottleRecord&) const = default;
};

class tThrottleStore {
 public:
  // Creates SysThrottle when missing. Throws tDbError when that fails.
  explicit tThrottleStore(tClientDb& db);

  // The stored record; all zero when none was stored yet or it cannot be read.
  tThrottleRecord load() const;
  // Replaces the stored record. A record that cannot be written is reported on stderr (false);
  // the throttle in memory still counts.
  bool save(const tThrottleRecord& record);

 private:
  tClientDb& fdb;
};
