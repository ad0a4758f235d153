#pragma once
// The posting side of the notification queue: holds the registered receivers
// (main window and open dialog) and hands each posted notification to its
// receiver's sink. A notification for a receiver that is not registered is dropped.
//
// A notification whose handler reads the device's records when it runs (a status change, a
// presence reply, new readings) says nothing that an equal one still waiting in the queue will
// not say too. Once a receiver's consumer reports what it takes (`taken`), such a post is merged
// into the equal one still pending instead of being queued again, so however fast a device
// repeats itself, it has at most one of each of these kinds waiting.
//
// What cannot be merged (a device lost, found, lost again; an identity reply, each one announced)
// is held back instead: once the receivers' backlog passes its bound, the net worker stops reading
// the socket (heldBack) until the consumers have brought it down to the low-water mark. The server's
// bytes wait in the kernel's buffers meanwhile and TCP's flow control makes the server wait in turn;
// no notification is dropped, merged or reordered for it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_set>
#include <vector>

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
  // Merged into an equal pending one counts as posted (true).
  bool post(tReceiver r, uint16_t code, uint64_t wParam, uint64_t lParam);

  // Called by the receiver's consumer as it takes a notification out of its queue, before acting
  // on it: from then on an equal post is queued anew. The first call turns merging on for that
  // receiver; a receiver whose consumer never calls it gets every post, as before.
  void taken(tReceiver r, const tNotification& n);
  // The same for a consumer's whole burst, under one lock: the consumer reports them all before it
  // acts on the first. A fleet's readings are tens of thousands of notifications a second, and a
  // lock taken for each would have the consumer and the net worker (posting under the same lock)
  // wait for each other all the time.
  void taken(tReceiver r, std::span<const tNotification> burst);
  // The kinds that are merged while pending.
  static bool mergeable(uint16_t code);
  // How many merged kinds the receiver has waiting (for tests and figures).
  size_t pendingMerged(tReceiver r) const;

  // The backlog's bound, in notifications waiting in the receivers' sinks (tNotifySink::backlog).
  // A chunk already read is dispatched whole, so the backlog may pass `high` by what the frames of
  // one received chunk post. `high` 0 never holds the link back (the figures' baseline).
  struct tBacklogBounds {
    size_t high = 32768;  // 768 KiB of notifications; a whole fleet's status is two bursts of it
    size_t low = 8192;    // two of the console's bursts (tNotifyQueue::kMaxBurst) left to handle
  };
  void setBacklogBounds(tBacklogBounds bounds);
  tBacklogBounds backlogBounds() const;
  // True from the moment the receivers' backlog reaches `high` until it is down to `low`: the net
  // worker reads nothing meanwhile. Asked by the net worker before each read.
  bool heldBack();
  // The notifications waiting in every registered sink.
  size_t backlog() const;

 private:
  struct tKey {
    uint16_t code;
    uint64_t wParam;
    uint64_t lParam;
    bool operator==(const tKey&) const = default;
  };
  struct tKeyHash {
    size_t operator()(const tKey& k) const noexcept;
  };
  // The merged kinds waiting for one receiver. A device's own notifications (lParam 0: all the
  // registry posts of these kinds) are a bit per kind in a table by handle, starting at a handle
  // of the registry's: a fleet's readings are posted and taken tens of thousands of times a second,
  // and a table costs neither an allocation nor a hash for each. Any other key goes to the set.
  class tPending {
   public:
    // False when the key is waiting already.
    bool insert(const tKey& k);
    void erase(const tKey& k);
    void clear();
    size_t size() const { return fcount + fother.size(); }

   private:
    static constexpr size_t kMaxSlots = size_t{1} << 17;  // handles the table covers from its first
    static uint8_t bitOf(uint16_t code);
    uint8_t* slotOf(const tKey& k, bool make);

    std::vector<uint8_t> fslots;  // by handle - fbase
    uint64_t fbase = 0;
    size_t fcount = 0;  // bits set in fslots
    std::unordered_set<tKey, tKeyHash> fother;
  };
  struct tReceiverState {
    std::shared_ptr<tNotifySink> sink;
    bool merging = false;  // its consumer reports what it takes
    tPending pending;
  };

  void release(uint8_t receivers);
  size_t backlogLocked() const;

  mutable std::mutex fmutex;
  tReceiverState freceivers[2];
  tBacklogBounds fbounds;
  bool fheld = false;  // past `high` and not yet down to `low`
};
