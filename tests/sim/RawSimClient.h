#pragma once
// A bare protocol client for checking the simulator's bytes: sends frames and
// collects the frames that come back, cut by the production codec, on the
// calling thread with bounded waits.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "FrameCodec.h"
#include "tFd.h"

struct tGotFrame {
  uint16_t cmdtype = 0;
  std::vector<uint8_t> payload;
  uint16_t trailer = 0;
  std::vector<uint8_t> raw;  // the whole frame as it came
};

class RawSimClient {
 public:
  explicit RawSimClient(uint16_t port);  // connects; throws on failure

  void send(uint16_t cmdtype, std::span<const uint8_t> payload, uint16_t trailer);
  // Reads until `pred` holds for everything received so far or the time-out passes.
  bool waitFor(const std::function<bool(const std::vector<tGotFrame>&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Sends a keep-alive and waits for its answer: every frame the server sent before it has arrived.
  std::vector<tGotFrame> roundTrip(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // True when the server closed the connection within the time-out.
  bool waitClosed(std::chrono::milliseconds timeout);
  std::vector<tGotFrame> take();

 private:
  bool readSome(std::chrono::milliseconds timeout);

  tFd fsock;
  std::vector<tGotFrame> fgot;
  tRecvState frecv;
  bool fclosed = false;
};
