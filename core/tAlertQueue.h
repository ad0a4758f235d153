#pragma once
// Hands the alarms' states from the monitor's thread to the Alertmanager
// sender's without ever making the monitor wait for the sender: a push takes a
// short lock and returns. Only the newest state of an alarm is kept (a state
// that was not sent yet is worthless once a newer one exists), and the number
// of alarms waiting is bounded: past it, a new alarm's state is dropped and
// counted. The monitor also pushes the whole set of active alarms now and then;
// that snapshot replaces everything pushed before it, so a dropped state is
// made good by the next snapshot.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "AlertJson.h"

class tAlertQueue {
 public:
  // An alarm's newest state: its alert while active (and sent), nothing once it cleared.
  using State = std::optional<tAlert>;
  using Alerts = std::map<uint64_t, tAlert>;

  struct Batch {
    std::optional<Alerts> snapshot;  // applies first: everything in `updates` is newer
    std::map<uint64_t, State> updates;
    size_t dropped = 0;  // states dropped since the last take
    bool empty() const { return !snapshot && updates.empty() && dropped == 0; }
  };

  explicit tAlertQueue(size_t capacity) : fcapacity(capacity) {}

  // An alarm is active with this alert, or cleared. False when the state was dropped (the queue
  // full of other alarms, or closed).
  bool push(uint64_t id, tAlert alert);
  bool pushCleared(uint64_t id);
  void pushSnapshot(Alerts active);
  // Waits until something was pushed, the queue is closed or `deadline` passes; takes it all.
  Batch take(std::chrono::steady_clock::time_point deadline);
  void close();
  bool closed() const;
  size_t size() const;

 private:
  const size_t fcapacity;
  mutable std::mutex flock;
  std::condition_variable fready;
  State* slotFor(uint64_t id);  // under the lock; null when full
  Batch fbatch;
  bool fclosed = false;
};
