#include "tQtNotifySink.h"

#include <QCoreApplication>
#include <utility>

const QEvent::Type tNotifyEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

tNotifyEvent::tNotifyEvent(const tNotification& n, std::shared_ptr<std::atomic<size_t>> pending)
    : QEvent(kType), fnotification(n), fpending(std::move(pending)) {
  if (fpending) fpending->fetch_add(1);
}

// Qt deletes an event once it was handled, or with its target when that goes first.
tNotifyEvent::~tNotifyEvent() {
  if (fpending) fpending->fetch_sub(1);
}

void tQtNotifySink::deliver(const tNotification& n) {
  // postEvent takes ownership and never blocks on the receiving thread.
  QCoreApplication::postEvent(ftarget, new tNotifyEvent(n, fpending));
}
