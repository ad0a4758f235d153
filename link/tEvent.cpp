/*
 * A mutex guards the flag. set wakes all waiters after releasing the lock, and waitFor's predicate
 * returns at once when the flag is already set.
 */
#include "tEvent.h"

void tEvent::set() {
  {
    std::lock_guard lock(fmutex);
    fset = true;
  }
  fcv.notify_all();
}

void tEvent::reset() {
  std::lock_guard lock(fmutex);
  fset = false;
}

bool tEvent::isSet() const {
  std::lock_guard lock(fmutex);
  return fset;
}

bool tEvent::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(fmutex);
  return fcv.wait_for(lock, timeout, [this] { return fset; });
}
