#pragma once
// The one TCP connection to the management server. It connects, sends whole
// frames under a lock and closes on request; when to connect and when to give
// up is the device worker's decision.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

class tLinkHost;

class TIOClient {
 public:
  explicit TIOClient(tLinkHost& host);
  ~TIOClient();  // iostop
  TIOClient(const TIOClient&) = delete;
  TIOClient& operator=(const TIOClient&) = delete;

  // Opens a connection to the configured address (attempt bounded to 3 s).
  void IOstart();
  // Closes the connection; afterwards nothing is sent until IOstart succeeds.
  void iostop();
  // Sends one whole frame; false when not active or the send failed.
  bool postsend(std::span<const uint8_t> frame);
  // Blocking receive for the net worker: > 0 bytes, 0 closed, < 0 error or no socket.
  long receive(std::span<uint8_t> buf);

  bool active() const { return factive.load(); }
  bool hasSocket() const;

 private:
  class tSocket;
  std::shared_ptr<tSocket> socket() const;
  void dropSocket();

  tLinkHost& fhost;
  // The descriptor is shared by whoever uses it at the moment (a send, the net worker's receive);
  // it is closed when the last user lets go, so a descriptor number is never used after it was
  // closed and handed out again. iostop shuts the socket down first, which wakes a blocked receive.
  mutable std::mutex fsocklock;  // guards fSocket (held only briefly)
  std::mutex flock;              // serialises sends, so frames never interleave on the wire
  std::shared_ptr<tSocket> fSocket;
  std::atomic<bool> factive{false};
  std::atomic<uint64_t> fstops{0};  // bumped by iostop, so a connect racing with it is not kept
};
