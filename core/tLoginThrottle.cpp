#include "tLoginThrottle.h"

tLoginThrottle::tLoginThrottle(Clock clock) : fclock(std::move(clock)) {
  if (!fclock) fclock = [] { return std::chrono::steady_clock::now(); };
}

std::chrono::seconds tLoginThrottle::remaining() const {
  if (!flocked) return std::chrono::seconds(0);
  const auto left = funtil - fclock();
  if (left <= left.zero()) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(left);
}

bool tLoginThrottle::failed() {
  if (flocked && remaining().count() == 0) {
    // The lockout has run out: a fresh series of attempts.
    flocked = false;
    ffailures = 0;
  }
  if (flocked) return false;  // refused attempts are not made, so not counted
  if (++ffailures < kFailures) return false;
  flocked = true;
  funtil = fclock() + kLockout;
  return true;
}

void tLoginThrottle::succeeded() {
  ffailures = 0;
  flocked = false;
}
