#pragma once
// A receiver without a window: keeps every notification in posting order and
// lets a test or benchmark wait for the ones it expects.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "tNotifySink.h"

class tHeadlessReceiver : public tNotifySink {
 public:
  void deliver(const tNotification& n) override;
  // Waits until `pred` holds for the notifications received so far (all of them, in order).
  bool waitFor(const std::function<bool(const std::vector<tNotification>&)>& pred,
               std::chrono::milliseconds timeout);
  // Waits until a notification with `code` (and, when given, wParam) has arrived.
  bool waitForCode(uint16_t code, std::chrono::milliseconds timeout);
  std::vector<tNotification> all() const;
  std::vector<tNotification> take();  // returns and forgets what has arrived
  size_t count(uint16_t code) const;

 private:
  mutable std::mutex fmutex;
  std::condition_variable fcv;
  std::vector<tNotification> fitems;
};
