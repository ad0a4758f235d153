#pragma once
#include <cstddef>

#include "Notification.h"

// Where a receiver's notifications go. `deliver` is called from any thread and
// must not block (it enqueues and returns) and must not call back into the notifier.
class tNotifySink {
 public:
  virtual ~tNotifySink() = default;
  virtual void deliver(const tNotification& n) = 0;
  // Delivery inside a run of posts (tNotifier::tRun): enqueued like `deliver`, but the receiver
  // may be left asleep, because `release` follows when the run ends. Both are called under the
  // notifier's lock, like `deliver`. By default every delivery wakes the receiver at once.
  virtual void deliverQuiet(const tNotification& n) { deliver(n); }
  virtual void release() {}
  // How many delivered notifications still wait for the consumer. The notifier holds the net worker
  // back while the receivers' backlog is past its bound (tNotifier::heldBack); a sink that does not
  // count (0) never holds it back. Called from any thread, under the notifier's lock.
  virtual size_t backlog() const { return 0; }
};
