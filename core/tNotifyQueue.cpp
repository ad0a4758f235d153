#include "tNotifyQueue.h"

#include <QCoreApplication>

const QEvent::Type tNotifyQueue::kDrainType = static_cast<QEvent::Type>(QEvent::registerEventType());

void tNotifyQueue::deliver(const tNotification& n) {
  std::lock_guard g(fmutex);
  fqueue.push_back(n);
  if (!fwoken) wake();
}

void tNotifyQueue::deliverQuiet(const tNotification& n) {
  std::lock_guard g(fmutex);
  fqueue.push_back(n);
}

void tNotifyQueue::release() {
  std::lock_guard g(fmutex);
  if (!fwoken && !fqueue.empty()) wake();
}

void tNotifyQueue::wake() {
  fwoken = true;
  // postEvent takes ownership and never blocks on the receiving thread.
  QCoreApplication::postEvent(ftarget, new QEvent(kDrainType));
}

std::vector<tNotification> tNotifyQueue::take() {
  std::lock_guard g(fmutex);
  const size_t n = std::min(fqueue.size(), kMaxBurst);
  std::vector<tNotification> burst(fqueue.begin(), fqueue.begin() + static_cast<std::ptrdiff_t>(n));
  fqueue.erase(fqueue.begin(), fqueue.begin() + static_cast<std::ptrdiff_t>(n));
  fwoken = false;
  if (!fqueue.empty()) wake();
  return burst;
}
