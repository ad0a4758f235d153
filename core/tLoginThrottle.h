#pragma once
// Slows down password guessing at the login dialog: after five failed attempts
// in a row further attempts are refused for thirty seconds; then another five
// may be tried. A successful login starts the count afresh.
#include <chrono>
#include <functional>

class tLoginThrottle {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using Clock = std::function<time_point()>;

  static constexpr int kFailures = 5;
  static constexpr std::chrono::seconds kLockout{30};

  explicit tLoginThrottle(Clock clock = {});

  // Whether an attempt may be made now.
  bool allowed() const { return remaining() == std::chrono::seconds(0); }
  // Whole seconds until attempts are allowed again (rounded up), 0 when they are.
  std::chrono::seconds remaining() const;
  // Counts a failed attempt; returns true when it started a lockout.
  bool failed();
  void succeeded();
  int failuresInARow() const { return ffailures; }

 private:
  Clock fclock;
  int ffailures = 0;
  time_point funtil{};
  bool flocked = false;
};
