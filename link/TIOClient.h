#pragma once
// The one TCP connection to the management server. It connects, sends whole
// frames under a lock and closes on request; when to connect and when to give
// up is the device worker's decision.
#include <atomic>
#include <cstdint>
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
  tLinkHost& fhost;
  mutable std::mutex flock;  // guards fSocket against a concurrent close and serialises sends
  int fSocket = -1;
  std::atomic<bool> factive{false};
};
