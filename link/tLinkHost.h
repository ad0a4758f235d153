#pragma once
// What the link layer needs from the application around it. The application
// object implements it; tests use a small fake. Keeping this an interface lets
// link/ build and be tested without storage, rules or any window.
#include <chrono>
#include <cstdint>
#include <string>

#include "MemoryRecords.h"
#include "WireRecords.h"
#include "tEvent.h"

class tNotifier;
class tobjBox;

// A consistent snapshot of the settings the link reads while the user-interface thread may change them.
struct tLinkSettings {
  std::string serverip = "127.0.0.1";  // dotted IPv4 text
  uint16_t port = 8088;                // low 16 bits of portnum
  int32_t offtimex = 3;                // seconds of silence before the server counts as off line
};

class tLinkHost {
 public:
  virtual ~tLinkHost() = default;

  virtual tLinkSettings linkSettings() const = 0;
  // The application's active flag: the frame scanner stops when it is clear (shutdown).
  virtual bool active() const = 0;
  // Manual-reset shutdown event every worker waits on between passes.
  virtual tEvent& shutdownEvent() = 0;
  virtual tNotifier& notifier() = 0;

  // The workers' clock and their pause between two passes. The application keeps these defaults:
  // the steady clock, and a timed wait on the shutdown event. A test drives a clock of its own, so
  // the spans the workers measure (the server's silence, the PoC query times) are exact and cost
  // no real time.
  virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
  // Returns true as soon as the shutdown event is set, false once `pause` has passed.
  virtual bool pauseWorker(std::chrono::milliseconds pause) { return shutdownEvent().waitFor(pause); }

  // The device's power-alarm rule (the last cache entry with this devid), or none.
  // Called with the registry lock held.
  virtual pboxpowalarms getrule(int32_t devid) = 0;
  // Evaluates the device's rule against its stored readings (the device has a rule).
  // Called on the net worker with the registry lock held.
  virtual void evalpowalarm(tobjBox& box) = 0;
  // Every reading block as it arrives, repeated ones included (the readings history counts them).
  // Called on the net worker with the registry lock held; must not block.
  virtual void recordreadings(tobjBox& /*box*/, const MSG_EOC_CURRENT_VOLTAGE_t& /*readings*/) {}

  // Event-log size guard of the PoC power worker: the row count, and removing the oldest rows so
  // that `keep` remain. shrinkLog returns promptly once the shutdown event is set.
  virtual int64_t logRowCount() = 0;
  virtual void shrinkLog(int64_t keep) = 0;
};
