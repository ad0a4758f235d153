#pragma once
// Carries notifications from the worker threads onto a Qt object's thread:
// each one becomes a posted event, so they are handled one at a time, in posting
// order, by the target's event loop. Pending events die with their target.
#include <QEvent>
#include <QObject>

#include "tNotifySink.h"

class tNotifyEvent : public QEvent {
 public:
  static const QEvent::Type kType;
  explicit tNotifyEvent(const tNotification& n) : QEvent(kType), fnotification(n) {}
  const tNotification& notification() const { return fnotification; }

 private:
  tNotification fnotification;
};

class tQtNotifySink : public tNotifySink {
 public:
  // The target must unregister the sink (tNotifier::setReceiver with nullptr) before it is destroyed.
  explicit tQtNotifySink(QObject* target) : ftarget(target) {}
  void deliver(const tNotification& n) override;

 private:
  QObject* ftarget;
};
