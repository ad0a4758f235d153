/*
 * Counts failed attempts in a row and, at kFailures, starts a lockout of kLockout read from a
 * replaceable wall clock. The constructor restores a stored record. failed() and succeeded()
 * change the count and write it back through save(). remaining() clamps the end each time it is
 * asked.
 */
#include "tLoginThrottle.h"

#include <algorithm>

#include "tThrottleStore.h"

namespace {
std::chrono::system_clock::time_point fromSeconds(int64_t s) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(s));
}
}  // namespace

tLoginThrottle::tLoginThrottle(Clock clock, tThrottleStore* store) : fstore(store) {
  setClock(std::move(clock));
  if (!fstore) return;
  const tThrottleRecord r = fstore->load();
  // A stored count out of range is pulled into 0..kFailures; a lockedUntil of 0 means no lockout
  // was running.
  ffailures = std::clamp(r.failures, 0, kFailures);
  if (r.lockedUntil != 0) {
    flocked = true;
    funtil = fromSeconds(r.lockedUntil);
  }
}

void tLoginThrottle::setClock(Clock clock) {
  fclock = std::move(clock);
  if (!fclock) fclock = [] { return std::chrono::system_clock::now(); };
}

std::chrono::seconds tLoginThrottle::remaining() const {
  if (!flocked) return std::chrono::seconds(0);
  const time_point now = fclock();
  // The end moves no further ahead than one lockout from now.
  funtil = std::min(funtil, now + kLockout);
  const auto left = funtil - now;
  if (left <= left.zero()) return std::chrono::seconds(0);
  // Rounded up, so 12.3 s left reads as 13 and allowed() stays false until the end has truly
  // passed.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

bool tLoginThrottle::failed() {
  if (flocked && remaining().count() == 0) {
    // The lockout has run out: a fresh series of attempts.
    flocked = false;
    ffailures = 0;
  }
  if (flocked) return false;  // refused attempts are not made, so not counted
  const bool lockout = ++ffailures >= kFailures;
  if (lockout) {
    flocked = true;
    funtil = fclock() + kLockout;
  }
  save();
  return lockout;
}

void tLoginThrottle::succeeded() {
  const bool changed = ffailures != 0 || flocked;
  ffailures = 0;
  flocked = false;
  if (changed) save();
}

void tLoginThrottle::save() const {
  if (!fstore) return;
  int64_t until = 0;
  // Rounded up to whole seconds so a restored lockout never ends before the running one; 0 is kept
  // for no lockout.
  if (flocked) until = std::chrono::ceil<std::chrono::seconds>(funtil.time_since_epoch()).count();
  fstore->save({ffailures, until});
}
