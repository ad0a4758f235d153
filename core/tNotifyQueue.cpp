/*
 * Buffers notifications from any thread under one mutex and wakes the target with a single posted
 * drain event while fwoken is set. take hands over at most kMaxBurst in order and posts another
 * event when more remain; deliverQuiet queues without waking, and release wakes later if anything
 * waits.
 */
#include "tNotifyQueue.h"

#include <QCoreApplication>
#include <algorithm>

const QEvent::Type tNotifyQueue::kDrainType = static_cast<QEvent::Type>(QEvent::registerEventType());

void tNotifyQueue::deliver(const tNotification& n) {
  std::lock_guard g(fmutex);
  push(n);
  if (!fwoken) wake();
}

void tNotifyQueue::deliverQuiet(const tNotification& n) {
  std::lock_guard g(fmutex);
  push(n);
}

void tNotifyQueue::push(const tNotification& n) {
  fqueue.push_back(n);
  fpeak = std::max(fpeak, fqueue.size());
}

size_t tNotifyQueue::backlog() const {
  std::lock_guard g(fmutex);
  return fqueue.size();
}

size_t tNotifyQueue::peak() const {
  std::lock_guard g(fmutex);
  return fpeak;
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
  // Cleared before the re-wake check so a deliver after take posts a fresh event; with 5000
  // queued, 4096 go out and the other 904 get one more event.
  fwoken = false;
  if (!fqueue.empty()) wake();
  return burst;
}
