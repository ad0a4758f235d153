#pragma once
// Optional sampling for the readings history: queries the PoC readings of every initialised chassis
// that has no power-alarm rule (those with a rule are queried every 3 s by the PoC power worker
// anyway) once every N seconds. Off unless the operator sets N; runs on the recorder's thread, one
// step a second, and sends through the device's ordinary query path.
#include <chrono>
#include <cstdint>
#include <vector>

class tobjBoxMen;

class tTrendSampler {
 public:
  using Clock = std::chrono::steady_clock;

  // Sends the query to each device that is due and returns how many were sent. A device seen for the
  // first time is due after (its list index mod N) seconds, so the queries spread over the interval.
  // A device skipped by a step (not initialised, given a rule) is forgotten: when it is sampled again
  // it is due as if seen for the first time.
  int step(tobjBoxMen& registry, Clock::time_point now, std::chrono::seconds interval);

 private:
  struct tDue {
    uint64_t handle = 0;
    Clock::time_point at{};
    bool held = false;  // sampled by the last step: `at` is its next query
  };
  // One entry per listed device, in list order. The step runs under the registry lock, which every
  // worker pass of that registry waits for: it walks this list beside the devices' list, with no
  // lookup or allocation per device. The list is in ascending handle order and only appended to or
  // cut, so when devices came or went the entries follow them by a merge on the handle.
  std::vector<tDue> fdue;
};
