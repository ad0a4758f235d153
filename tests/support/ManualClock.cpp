#include "ManualClock.h"

#include <gtest/gtest.h>

#include "tEvent.h"

using namespace std::chrono_literals;

ManualClock::time_point ManualClock::now() const {
  std::lock_guard lock(fmutex);
  return fnow;
}

bool ManualClock::pause(std::chrono::milliseconds pause, const tEvent& stop) {
  std::unique_lock lock(fmutex);
  const time_point end = fnow + pause;
  const auto entry = fpauses.insert(end);
  ++fbegun;
  fcv.notify_all();
  // The shutdown event has a wait of its own; it is looked at every few milliseconds here, which is
  // far inside any bound a shutdown test sets.
  bool stopped = false;
  while (!(stopped = stop.isSet()) && fnow < end) fcv.wait_for(lock, 2ms);
  fpauses.erase(entry);
  fcv.notify_all();
  return stopped;
}

bool ManualClock::awaitPausing(size_t workers, std::chrono::milliseconds timeout) {
  std::unique_lock lock(fmutex);
  return fcv.wait_for(lock, timeout, [&] { return fpauses.size() >= workers; });
}

bool ManualClock::awaitPausesBegun(size_t pauses, std::chrono::milliseconds timeout) {
  std::unique_lock lock(fmutex);
  return fcv.wait_for(lock, timeout, [&] { return fbegun >= pauses; });
}

bool ManualClock::advance(std::chrono::milliseconds span, std::chrono::milliseconds timeout) {
  std::unique_lock lock(fmutex);
  const time_point target = fnow + span;
  const size_t workers = fpauses.size();
  for (;;) {
    // The next pause to end, or the target: the workers see every instant a pass falls due.
    fnow = fpauses.empty() ? target : std::max(fnow, std::min(target, *fpauses.begin()));
    fcv.notify_all();
    const bool settled = fcv.wait_for(lock, timeout, [&] {
      return fpauses.size() >= workers && (fpauses.empty() || *fpauses.begin() > fnow);
    });
    if (!settled) {
      ADD_FAILURE() << "a worker did not pause again within " << timeout.count() << " ms of its pass";
      return false;
    }
    if (fnow >= target) return true;
  }
}
