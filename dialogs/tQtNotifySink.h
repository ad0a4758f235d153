#pragma once
// Carries notifications from the worker threads onto a Qt object's thread:
// each one becomes a posted event, so they are handled one at a time, in posting
// order, by the target's event loop. Pending events die with their target.
#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstddef>
#include <memory>

#include "tNotifySink.h"

class tNotifyEvent : public QEvent {
 public:
  static const QEvent::Type kType;
  // `pending` (when given) counts the events of one sink not yet handled or discarded.
  explicit tNotifyEvent(const tNotification& n, std::shared_ptr<std::atomic<size_t>> pending = {});
  ~tNotifyEvent() override;
  tNotifyEvent(const tNotifyEvent&) = delete;
  tNotifyEvent& operator=(const tNotifyEvent&) = delete;
  const tNotification& notification() const { return fnotification; }

 private:
  tNotification fnotification;
  std::shared_ptr<std::atomic<size_t>> fpending;
};

class tQtNotifySink : public tNotifySink {
 public:
  // The target must unregister the sink (tNotifier::setReceiver with nullptr) before it is destroyed.
  explicit tQtNotifySink(QObject* target) : ftarget(target) {}
  void deliver(const tNotification& n) override;
  // The events posted and not yet handled: a dialog flooded with replies holds the link back as the
  // main window's queue does.
  size_t backlog() const override { return fpending->load(); }

 private:
  QObject* ftarget;
  // Shared with the events, which may outlive the sink in Qt's queue.
  std::shared_ptr<std::atomic<size_t>> fpending = std::make_shared<std::atomic<size_t>>(0);
};
