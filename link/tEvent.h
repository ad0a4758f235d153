#pragma once
// A manual-reset event with timed waits: once set, every wait returns at once until reset.
#include <chrono>
#include <condition_variable>
#include <mutex>

class tEvent {
 public:
  void set();
  void reset();
  bool isSet() const;
  // Returns true when the event is set (at once or within the time-out).
  bool waitFor(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex fmutex;
  mutable std::condition_variable fcv;
  bool fset = false;
};
