#pragma once
// A receiver without a window: keeps every notification in posting order and
// lets a test or benchmark wait for the ones it expects. As a consumer's queue (countsBacklog) it
// reports what it keeps as its backlog, so a consumer that takes them slowly holds the link back; a
// recording receiver reports none and keeps whatever comes.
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
  explicit tHeadlessReceiver(bool countsBacklog = false) : fcountsBacklog(countsBacklog) {}
  void deliver(const tNotification& n) override;
  size_t backlog() const override;
  // The most notifications it held at once.
  size_t peak() const;
  // Waits until `pred` holds for the notifications received so far (all of them, in order).
  bool waitFor(const std::function<bool(const std::vector<tNotification>&)>& pred,
               std::chrono::milliseconds timeout);
  // Waits until a notification with `code` (and, when given, wParam) has arrived.
  bool waitForCode(uint16_t code, std::chrono::milliseconds timeout);
  std::vector<tNotification> all() const;
  std::vector<tNotification> take();  // returns and forgets what has arrived
  // The same into `out` (cleared first), trading buffers: a consumer that takes again and again
  // allocates nothing once both have grown.
  void takeInto(std::vector<tNotification>& out);
  size_t count(uint16_t code) const;

 private:
  mutable std::mutex fmutex;
  std::condition_variable fcv;
  std::vector<tNotification> fitems;
  size_t fpeak = 0;
  const bool fcountsBacklog;
};
