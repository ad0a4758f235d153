#pragma once
// The management-server side of the protocol for simulated chassis: listens on
// 127.0.0.1, serves one client at a time (a new client replaces the old one)
// from a single poll() thread, answers the client's frames, and pushes the
// changes that faults, schedules and tests cause. Usable in-process by tests
// (port 0 picks a free port) and by the tarvelion-sim executable.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "FrameCodec.h"
#include "tFd.h"
#include "tSimChassis.h"
#include "tSimEvent.h"
#include "tSimFleet.h"
#include "tSimOptions.h"
#include "tSimOut.h"

class tSimServer {
 public:
  using Log = std::function<void(const std::string&)>;
  using Clock = std::chrono::steady_clock;

  // `log` receives one line per event, on the server's thread; none discards them.
  explicit tSimServer(tSimOptions options, Log log = {});
  ~tSimServer();  // stop
  tSimServer(const tSimServer&) = delete;
  tSimServer& operator=(const tSimServer&) = delete;

  // Binds 127.0.0.1 (the configured port; after a stop, the port it had) and starts serving.
  // Returns the port. Throws std::system_error when the port cannot be bound.
  uint16_t start();
  // start() on a port the system picks, whatever port was configured or held before: a restart
  // that must not wait for (or race another program to) the port it had. Returns the new port.
  uint16_t startOnFreePort();
  // Closes the client and the listener and ends the thread. The chassis keep their state.
  void stop();
  uint16_t port() const { return fport.load(); }
  bool clientConnected() const { return fclientUp.load(); }

  // Applies an event at once on the server's thread (Silent included); returns when applied.
  void inject(const tSimEvent& ev);
  // A copy of a chassis' current state, or none.
  std::optional<tSimChassis> chassis(uint16_t id);
  size_t chassisCount();

  uint64_t framesReceived() const { return fframesIn.load(); }
  uint64_t clientsAccepted() const { return faccepted.load(); }

 private:
  struct tTimed {
    Clock::time_point at;
    uint64_t seq;
    tSimEvent ev;
    bool operator>(const tTimed& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };

  template <class F>
  auto onLoop(F f) -> decltype(f());
  void post(std::function<void()> task);
  void wake();
  void loop();
  void runTasks();
  void acceptClient();
  void readClient();
  void flush();
  void dropClient(const std::string& why);
  void runTimers(Clock::time_point now);
  void applyEvent(const tSimEvent& ev);
  void schedule(Clock::time_point at, const tSimEvent& ev);
  bool silent(Clock::time_point now) const { return now < fsilentUntil; }
  Clock::time_point nextDeadline() const;
  void log(const std::string& line);

  tSimOptions fopt;
  Log fsink;
  tSimFleet ffleet;
  tSimOut fout;
  std::unique_ptr<tRecvState> frecv;

  tFd flisten, fclient, fwake;
  std::thread fthread;
  std::atomic<bool> fstop{false};
  std::atomic<bool> frunning{false};
  std::atomic<uint16_t> fport{0};
  std::atomic<bool> fclientUp{false};
  std::atomic<uint64_t> fframesIn{0};
  std::atomic<uint64_t> faccepted{0};
  std::string fpeer;

  std::mutex ftaskMutex;
  std::vector<std::function<void()>> ftasks;

  bool fstarted = false;  // schedules are laid out on the first start only
  Clock::time_point ft0;
  std::priority_queue<tTimed, std::vector<tTimed>, std::greater<>> ftimers;
  uint64_t fseq = 0;
  Clock::time_point fsilentUntil{};
  bool fwasSilent = false;
  Clock::time_point fnextDrift, fnextFault, fnextStorm, fnextCard, fstormEnd;
  std::mt19937 frng;
};
