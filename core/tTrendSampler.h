#pragma once
// Optional sampling for the readings history: queries the PoC readings of every initialised chassis
// that has no power-alarm rule (those with a rule are queried every 3 s by the PoC power worker
// anyway) once every N seconds. Off unless the operator sets N; runs on the recorder's thread, one
// step a second, and sends through the device's ordinary query path.
#include <chrono>
#include <cstdint>
#include <unordered_map>

class tobjBoxMen;

class tTrendSampler {
 public:
  using Clock = std::chrono::steady_clock;

  // Sends the query to each device that is due and returns how many were sent. A device seen for the
  // first time is due after (its list index mod N) seconds, so the queries spread over the interval.
  int step(tobjBoxMen& registry, Clock::time_point now, std::chrono::seconds interval);

 private:
  std::unordered_map<uint64_t, Clock::time_point> fdue;  // by device handle
};
