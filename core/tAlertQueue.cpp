/*
 * Every push merges into one pending Batch under the mutex and then wakes the taker. take() swaps
 * the whole batch out for an empty one. The per-id map keeps only the newest state, a snapshot
 * empties that map, and after close() every push is refused.
 */
#include "tAlertQueue.h"

#include <utility>

tAlertQueue::State* tAlertQueue::slotFor(uint64_t id) {
  auto it = fbatch.updates.find(id);
  if (it != fbatch.updates.end()) return &it->second;
  // Only a new id is refused at capacity; an id already waiting is overwritten even when the map
  // is full. With capacity 2 and ids 1 and 2 waiting, a push for 3 is dropped and counted.
  if (fbatch.updates.size() >= fcapacity) {
    ++fbatch.dropped;
    return nullptr;
  }
  return &fbatch.updates[id];
}

bool tAlertQueue::push(uint64_t id, tAlert alert) {
  {
    std::lock_guard g(flock);
    State* slot = fclosed ? nullptr : slotFor(id);
    if (slot == nullptr) return false;
    *slot = std::move(alert);
  }
  fready.notify_one();
  return true;
}

bool tAlertQueue::pushCleared(uint64_t id) {
  {
    std::lock_guard g(flock);
    State* slot = fclosed ? nullptr : slotFor(id);
    if (slot == nullptr) return false;
    slot->reset();
  }
  fready.notify_one();
  return true;
}

void tAlertQueue::pushSnapshot(Alerts active) {
  {
    std::lock_guard g(flock);
    if (fclosed) return;
    fbatch.snapshot = std::move(active);
    fbatch.updates.clear();  // older than the snapshot
  }
  fready.notify_one();
}

tAlertQueue::Batch tAlertQueue::take(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock g(flock);
  fready.wait_until(g, deadline, [this] { return fclosed || !fbatch.empty(); });
  return std::exchange(fbatch, Batch{});
}

void tAlertQueue::close() {
  {
    std::lock_guard g(flock);
    fclosed = true;
  }
  fready.notify_all();
}

bool tAlertQueue::closed() const {
  std::lock_guard g(flock);
  return fclosed;
}

size_t tAlertQueue::size() const {
  std::lock_guard g(flock);
  return fbatch.updates.size();
}
