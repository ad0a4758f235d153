#pragma once
// Slows down password guessing, at the login dialog and at the screen lock alike:
// after five failed attempts in a row further attempts are refused for thirty
// seconds; then another five may be tried. A successful attempt starts the count
// afresh. With a store the count and a running lockout survive a restart, so
// restarting the program is no way round them.
#include <chrono>
#include <functional>

class tThrottleStore;

class tLoginThrottle {
 public:
  // Wall-clock time: a lockout is kept as a moment that a later run can compare with.
  using time_point = std::chrono::system_clock::time_point;
  using Clock = std::function<time_point()>;

  static constexpr int kFailures = 5;
  static constexpr std::chrono::seconds kLockout{30};

  // Reads the stored state when a store is given (it must outlive the throttle).
  explicit tLoginThrottle(Clock clock = {}, tThrottleStore* store = nullptr);

  // Tests give the throttle their own clock.
  void setClock(Clock clock);

  // Whether an attempt may be made now.
  bool allowed() const { return remaining() == std::chrono::seconds(0); }
  // Whole seconds until attempts are allowed again (rounded up), 0 when they are. Never more than
  // the lockout: a clock set back (or a stored end far ahead) does not lock anyone out for longer.
  std::chrono::seconds remaining() const;
  // Counts a failed attempt; returns true when it started a lockout.
  bool failed();
  void succeeded();
  int failuresInARow() const { return ffailures; }

 private:
  void save() const;

  Clock fclock;
  tThrottleStore* fstore = nullptr;
  int ffailures = 0;
  mutable time_point funtil{};
  bool flocked = false;
};
