/*
 * Delivered notifications are stored in a mutex-guarded vector, and every waiter is woken on each
 * delivery. Each waiter re-checks its predicate against the whole list, so a wait also sees
 * notifications that arrived before it started. peak records the largest size the list has
 * reached.
 */
#include "tHeadlessReceiver.h"

#include <algorithm>

void tHeadlessReceiver::deliver(const tNotification& n) {
  {
    std::lock_guard lock(fmutex);
    fitems.push_back(n);
    fpeak = std::max(fpeak, fitems.size());
  }
  fcv.notify_all();
}

bool tHeadlessReceiver::waitFor(const std::function<bool(const std::vector<tNotification>&)>& pred,
                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(fmutex);
  return fcv.wait_for(lock, timeout, [&] { return pred(fitems); });
}

bool tHeadlessReceiver::waitForCode(uint16_t code, std::chrono::milliseconds timeout) {
  return waitFor(
      [code](const std::vector<tNotification>& v) {
        return std::any_of(v.begin(), v.end(), [code](const tNotification& n) { return n.code == code; });
      },
      timeout);
}

std::vector<tNotification> tHeadlessReceiver::all() const {
  std::lock_guard lock(fmutex);
  return fitems;
}

std::vector<tNotification> tHeadlessReceiver::take() {
  std::lock_guard lock(fmutex);
  return std::exchange(fitems, {});
}

void tHeadlessReceiver::takeInto(std::vector<tNotification>& out) {
  // out is cleared before the swap, so fitems receives an empty buffer that keeps out's capacity.
  out.clear();
  std::lock_guard lock(fmutex);
  out.swap(fitems);
}

size_t tHeadlessReceiver::count(uint16_t code) const {
  std::lock_guard lock(fmutex);
  return std::count_if(fitems.begin(), fitems.end(),
                       [code](const tNotification& n) { return n.code == code; });
}

size_t tHeadlessReceiver::backlog() const {
  // A recording receiver reports 0 without taking the lock, since fcountsBacklog is fixed at
  // construction.
  if (!fcountsBacklog) return 0;
  std::lock_guard lock(fmutex);
  return fitems.size();
}

size_t tHeadlessReceiver::peak() const {
  std::lock_guard lock(fmutex);
  return fpeak;
}
