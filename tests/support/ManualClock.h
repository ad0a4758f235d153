#pragma once
// A clock for the link workers that moves only when a test moves it. A worker's pause between two
// passes waits on it; advance() ends the pauses that fall due on the way, in time order, and after
// each waits until those workers pause again. So once advance returns, every pass of that span has
// run to its end and a test asserts exactly what they did, without waiting the span itself.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

class tEvent;

class ManualClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  time_point now() const;
  // A worker's pause: false once the clock has moved `pause` on, true as soon as `stop` is set.
  bool pause(std::chrono::milliseconds pause, const tEvent& stop);
  // Waits until `workers` workers are pausing (they start on threads of their own); false after
  // `timeout` of real time.
  bool awaitPausing(size_t workers, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `pauses` pauses have begun in all, ended ones included: a worker that pauses has
  // done the steps before its pause. False after `timeout` of real time.
  bool awaitPausesBegun(size_t pauses, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Moves the clock on by `span`, running the passes due on the way (those due at its end too).
  // Fails the test and returns false when a worker has not paused again within `timeout` of real
  // time after its pass began.
  bool advance(std::chrono::milliseconds span, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  mutable std::mutex fmutex;
  std::condition_variable fcv;
  time_point fnow{std::chrono::hours(24)};  // any start will do; the workers only take differences
  std::multiset<time_point> fpauses;        // when each pause now waited in ends
  size_t fbegun = 0;                        // pauses begun so far
};
