#pragma once
// The posting side of the notification queue: holds the registered receivers
// (main window and open dialog) and hands each posted notification to its
// receiver's sink. A notification for a receiver that is not registered is dropped.
#include <cstdint>
#include <memory>
#include <mutex>

#include "tNotifySink.h"

class tNotifier {
 public:
  // A run of posts from one thread (the frames of one received chunk): while it lives, that
  // thread's notifications are queued as always, in order, but their receivers are woken once,
  // when it ends, rather than once per notification. Posts from other threads are not held.
  class tRun {
   public:
    explicit tRun(tNotifier& notifier);
    ~tRun();
    tRun(const tRun&) = delete;
    tRun& operator=(const tRun&) = delete;

   private:
    tNotifier& fnotifier;
    bool fouter;  // the outermost run of this thread: it releases the receivers
  };

  // Registers (or with nullptr unregisters) a receiver. After it returns, the
  // previous sink receives nothing more.
  void setReceiver(tReceiver r, std::shared_ptr<tNotifySink> sink);
  bool hasReceiver(tReceiver r) const;
  // Never blocks on the receiver; returns false when the notification was dropped.
  bool post(tReceiver r, uint16_t code, uint64_t wParam, uint64_t lParam);

 private:
  void release(uint8_t receivers);

  mutable std::mutex fmutex;
  std::shared_ptr<tNotifySink> fsinks[2];
};
