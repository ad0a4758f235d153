#pragma once
#include "Notification.h"

// Where a receiver's notifications go. `deliver` is called from any thread and
// must not block (it enqueues and returns) and must not call back into the notifier.
class tNotifySink {
 public:
  virtual ~tNotifySink() = default;
  virtual void deliver(const tNotification& n) = 0;
};
