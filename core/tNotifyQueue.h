#pragma once
// The main window's notification queue. Workers append from any thread; the
// window is woken by one posted event per burst, not one per notification, and
// takes everything queued so far in posting order. A burst is thus handled with
// one model insert and one scroll however many notifications it holds.
#include <QEvent>
#include <QObject>
#include <deque>
#include <mutex>
#include <vector>

#include "tNotifySink.h"

class tNotifyQueue : public tNotifySink {
 public:
  static const QEvent::Type kDrainType;
  // The most notifications one wake-up hands over, so that painting and input get their turn in a flood.
  static constexpr size_t kMaxBurst = 4096;

  // The target must unregister the queue (tNotifier::setReceiver with nullptr) before it is destroyed.
  explicit tNotifyQueue(QObject* target) : ftarget(target) {}
  void deliver(const tNotification& n) override;
  // A run of posts (the frames of one received chunk) wakes the window once, at its end.
  void deliverQuiet(const tNotification& n) override;
  void release() override;
  // What waits to be taken: the net worker stops reading while this is past the notifier's bound.
  size_t backlog() const override;
  // The most that ever waited at once (for tests and figures).
  size_t peak() const;

  // Takes up to kMaxBurst notifications in posting order; when more remain, the
  // target is woken again for them.
  std::vector<tNotification> take();

 private:
  void wake();                        // lock held
  void push(const tNotification& n);  // lock held

  QObject* ftarget;
  mutable std::mutex fmutex;
  std::deque<tNotification> fqueue;
  size_t fpeak = 0;
  bool fwoken = false;  // a wake-up event is on its way
};
