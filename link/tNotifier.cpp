#include "tNotifier.h"

void tNotifier::setReceiver(tReceiver r, std::shared_ptr<tNotifySink> sink) {
  std::lock_guard lock(fmutex);
  fsinks[static_cast<int>(r)] = std::move(sink);
}

bool tNotifier::hasReceiver(tReceiver r) const {
  std::lock_guard lock(fmutex);
  return fsinks[static_cast<int>(r)] != nullptr;
}

bool tNotifier::post(tReceiver r, uint16_t code, uint64_t wParam, uint64_t lParam) {
  // Delivering under the lock is what makes unregistering final: once setReceiver
  // returns, no thread is still inside the old sink.
  std::lock_guard lock(fmutex);
  auto& sink = fsinks[static_cast<int>(r)];
  if (!sink) return false;
  sink->deliver({code, wParam, lParam});
  return true;
}
