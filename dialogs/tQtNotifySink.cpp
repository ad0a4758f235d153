#include "tQtNotifySink.h"

#include <QCoreApplication>

const QEvent::Type tNotifyEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

void tQtNotifySink::deliver(const tNotification& n) {
  // postEvent takes ownership and never blocks on the receiving thread.
  QCoreApplication::postEvent(ftarget, new tNotifyEvent(n));
}
