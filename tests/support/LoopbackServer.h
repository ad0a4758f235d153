#pragma once
// The management server's side of one connection, for tests: listens on 127.0.0.1 at an
// ephemeral port, accepts a client (a newer client replaces the older one), cuts the client's
// frames with the production codec and keeps them, and sends frames back. A reply hook, run on
// the server's own thread, lets a test answer requests as a real server would.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

struct tRecvFrame {
  uint16_t cmdtype = 0;
  std::vector<uint8_t> payload;
  uint16_t trailer = 0;
  std::chrono::steady_clock::time_point arrived{};  // when the server cut it out of the stream
};

class LoopbackServer {
 public:
  using Reply = std::function<void(const tRecvFrame&, LoopbackServer&)>;

  LoopbackServer();  // listening when constructed
  // With a small receive buffer (bytes) the client's sends block soon when the server reads slowly
  // or not at all.
  explicit LoopbackServer(int receiveBuffer);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return fport; }
  void onFrame(Reply reply);  // set before the client connects

  // Sends raw bytes / one frame to the connected client; false when none is connected.
  bool sendBytes(std::span<const uint8_t> bytes);
  bool sendFrame(uint16_t cmdtype, std::span<const uint8_t> payload, uint16_t trailer = 0);
  // Closes the current connection (the listener stays). Fails the test, rather than waiting on,
  // when the server's thread does not get to it within a few seconds (a reply hook that blocks).
  void dropClient();
  // A server that stops reading (it still accepts and can send), or one that reads at most
  // `bytesPerSecond` (0: as fast as bytes come).
  void setReading(bool reading) { freading.store(reading); }
  void setReadRate(size_t bytesPerSecond) { freadrate.store(bytesPerSecond); }

  bool waitForClient(std::chrono::milliseconds timeout);
  int accepts() const { return faccepts.load(); }
  // Waits until `pred` holds for the frames received so far.
  bool waitFor(const std::function<bool(const std::vector<tRecvFrame>&)>& pred,
               std::chrono::milliseconds timeout);
  std::vector<tRecvFrame> frames() const;
  // Every frame the client sent before `sendKeepAlive` ran, once the keep-alive it sends has arrived:
  // one connection keeps its order, so nothing sent earlier is still on the way. The keep-alive
  // itself is not kept. Fails the test when it does not arrive within `timeout`.
  std::vector<tRecvFrame> flush(const std::function<void()>& sendKeepAlive,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The same with a marker of a code nothing else sends (kFlushMarker: the client knows no such
  // request), for a client whose workers send keep-alives of their own: one of those still on the
  // way would be taken for the marker.
  static constexpr uint16_t kFlushMarker = 0x7E7E;
  std::vector<tRecvFrame> flushWith(uint16_t marker, const std::function<void()>& sendMarker,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  size_t count(uint16_t cmdtype) const;
  void clearFrames();

 private:
  void serve();
  void closeClient();

  int flisten = -1;
  uint16_t fport = 0;
  std::atomic<bool> fstop{false};
  mutable std::mutex fmutex;
  std::condition_variable fcv;
  int fclient = -1;
  bool fdrop = false;  // asks the server's thread to close the client
  std::mutex fsendlock;
  std::vector<tRecvFrame> fframes;
  Reply freply;
  std::atomic<int> faccepts{0};
  std::atomic<bool> freading{true};
  std::atomic<size_t> freadrate{0};
  std::thread fthread;
};
