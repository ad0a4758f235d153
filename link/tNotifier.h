#pragma once
// The posting side of the notification queue: holds the registered receivers
// (main window and open dialog) and hands each posted notification to its
// receiver's sink. A notification for a receiver that is not registered is dropped.
#include <memory>
#include <mutex>

#include "tNotifySink.h"

class tNotifier {
 public:
  // Registers (or with nullptr unregisters) a receiver. After it returns, the
  // previous sink receives nothing more.
  void setReceiver(tReceiver r, std::shared_ptr<tNotifySink> sink);
  bool hasReceiver(tReceiver r) const;
  // Never blocks on the receiver; returns false when the notification was dropped.
  bool post(tReceiver r, uint16_t code, uint64_t wParam, uint64_t lParam);

 private:
  mutable std::mutex fmutex;
  std::shared_ptr<tNotifySink> fsinks[2];
};
