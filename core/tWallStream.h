#pragma once
// The wall display's live updates (Server-Sent Events), on a thread of their
// own: viewers stay connected for hours, so they must never sit on the workers
// that answer scrapes. One state at a time comes in through publish (from the
// monitor's thread, which never waits here); each viewer is sent, at most once
// a gap (a second), the difference between the state it was last sent and the
// newest, so a viewer that reads slowly simply skips states and gets one larger
// difference later. Sockets are non-blocking and written from this thread only:
// a viewer that takes nothing for a while, or lets too much pile up, is dropped,
// and nobody else waits for it. The number of viewers is bounded.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "WallJson.h"
#include "tWallState.h"

class tWallStream {
 public:
  struct tLimits {
    int clients = 64;
    std::chrono::milliseconds gap{1000};        // least time between two updates to a viewer
    std::chrono::milliseconds heartbeat{5000};  // a sign of life when nothing changed
    std::chrono::milliseconds stall{15000};     // a viewer that took nothing for this long is dropped
    size_t maxQueued = size_t{8} << 20;         // ... and one with this much unsent
  };

  tWallStream() : tWallStream(tLimits{}) {}
  explicit tWallStream(tLimits limits);
  ~tWallStream();
  tWallStream(const tWallStream&) = delete;
  tWallStream& operator=(const tWallStream&) = delete;

  // Takes over a connected socket whose request asked for the events of `view` and answers it from
  // now on (closing it in the end). False, with the socket left to the caller, when the viewers are
  // at their limit.
  bool adopt(int fd, const tWallView& view);
  // The newest state; viewers are sent it (or what changed) when their gap allows.
  void publish(std::shared_ptr<const tWallState> state);
  // The chassis some viewer has open, by site key, for the next state's details.
  std::map<std::string, std::set<int32_t>> wantedChassis() const;
  size_t viewers() const;
  // Messages sent and viewers dropped for not reading, since the start (tests, benchmarks).
  uint64_t sent() const;
  uint64_t dropped() const;

 private:
  class tImpl;
  std::unique_ptr<tImpl> fimpl;
};
