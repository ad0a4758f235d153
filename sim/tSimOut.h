#pragma once
// Frames waiting to go to the connected client. Everything one loop pass
// produces (answers, a drift or storm tick's pushes) is appended here and
// leaves in as few send calls as the socket allows.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FrameCodec.h"

class tSimOut {
 public:
  void push(uint16_t cmdtype, std::span<const uint8_t> payload, uint16_t trailer) {
    auto frame = buildframe(cmdtype, payload, trailer);
    fbytes.insert(fbytes.end(), frame.begin(), frame.end());
    ++fframes;
  }
  std::span<const uint8_t> pending() const { return {fbytes.data() + fsent, fbytes.size() - fsent}; }
  bool empty() const { return fsent == fbytes.size(); }
  size_t frames() const { return fframes; }
  // Marks `n` bytes as sent; storage is reused once everything has left.
  void consume(size_t n) {
    fsent += n;
    if (fsent == fbytes.size()) {
      clear();
    } else if (fsent > (1u << 20) && fsent * 2 > fbytes.size()) {
      fbytes.erase(fbytes.begin(), fbytes.begin() + static_cast<std::ptrdiff_t>(fsent));
      fsent = 0;
    }
  }
  void clear() {
    fbytes.clear();
    fsent = 0;
  }

 private:
  std::vector<uint8_t> fbytes;
  size_t fsent = 0;
  size_t fframes = 0;  // frames ever pushed, for the statistics
};
