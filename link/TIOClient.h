#pragma once
// The one TCP connection to the management server. It connects, queues whole
// frames for its own writer thread and closes on request; when to connect and
// when to give up is the device worker's decision.
//
// Sending never blocks the caller: a frame is queued and the writer puts it on
// the wire, so no thread waits for a server that stops reading (and no thread
// holding the registry lock keeps the net worker from receiving). A server that
// takes no bytes for the send time-out, or a queue past its bound, means a dead
// link: it is closed like a silent one and the device worker reconnects.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

class tLinkHost;

class TIOClient {
 public:
  // Bytes that may wait for the writer before the link counts as dead.
  static constexpr size_t kQueueBound = size_t{8} << 20;

  // Frames queued by this thread while a batch lives wake the writer once, when the batch ends,
  // instead of once each: a pass that queries thousands of devices would otherwise have the writer
  // woken, and a send made, for almost every frame. Frames still leave in the order they were
  // queued, and none waits beyond the end of its batch. Batches nest; one for another link, or on
  // another thread, changes nothing for this one.
  class tBatch {
   public:
    explicit tBatch(TIOClient& link);
    ~tBatch();
    tBatch(const tBatch&) = delete;
    tBatch& operator=(const tBatch&) = delete;

   private:
    TIOClient& flink;
    TIOClient* fouterLink;  // the batch this one is inside of, on this thread (none: null)
    bool fouterQueued;
  };

  explicit TIOClient(tLinkHost& host);
  ~TIOClient();  // iostop, then the writer ends
  TIOClient(const TIOClient&) = delete;
  TIOClient& operator=(const TIOClient&) = delete;

  // Opens a connection to the configured address (attempt bounded to 3 s). Does nothing once the
  // application's shutdown has begun.
  void IOstart();
  // Closes the connection and drops whatever was queued for it; afterwards nothing is sent until
  // IOstart succeeds.
  void iostop();
  // Queues one whole frame for the writer; false when not active or the queue is past its bound
  // (the link is then closed). Frames leave in the order they were queued and never interleave.
  bool postsend(std::span<const uint8_t> frame);
  // Blocking receive for the net worker: > 0 bytes, 0 closed, < 0 error or no socket. The second
  // form also names the connection the bytes came from (a number never reused).
  long receive(std::span<uint8_t> buf);
  long receive(std::span<uint8_t> buf, uint64_t& connection);

  bool active() const { return factive.load(); }
  bool hasSocket() const;
  // Whether received bytes wait in the socket, unread (never blocks).
  bool inputWaiting() const;
  size_t queuedBytes() const;

 private:
  class tSocket;
  std::shared_ptr<tSocket> socket() const;
  void dropSocket();
  void clearQueue();
  void markDead(const std::shared_ptr<tSocket>& sock);
  bool sendAll(const tSocket& sock, std::span<const uint8_t> frame);
  void writer();

  tLinkHost& fhost;
  // The descriptor is shared by whoever uses it at the moment (the writer, the net worker's
  // receive); it is closed when the last user lets go, so a descriptor number is never used after
  // it was closed and handed out again. iostop shuts the socket down first, which wakes a blocked
  // receive or send.
  mutable std::mutex fsocklock;  // guards fSocket (held only briefly)
  std::shared_ptr<tSocket> fSocket;
  std::atomic<bool> factive{false};
  std::atomic<uint64_t> fstops{0};  // bumped by iostop, so a connect racing with it is not kept

  // The send queue and the connection it belongs to; frames queued for a connection that has
  // gone are dropped with it.
  mutable std::mutex fqlock;
  std::condition_variable fqcv;
  std::vector<uint8_t> fqueue;  // the frames waiting, end to end
  size_t fqueued = 0;           // bytes queued or being written
  std::shared_ptr<tSocket> fqsock;
  bool fquit = false;
  std::thread fwriter;
};
