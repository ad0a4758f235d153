#pragma once
// The three PoC quantities a power rule watches, and everything that follows from
// which one it is: the event kinds of its alarm and clear rows, the notification
// codes posted after them, the rule's state bytes, and the value an event row
// shows for a reading. The evaluation, the alarm feed and the event list all read
// this one table.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "EventKinds.h"
#include "MemoryRecords.h"
#include "WireRecords.h"

enum class tQuantity : uint8_t { Current = 0, Voltage = 1, Power = 2 };

struct tQuantityFacts {
  tQuantity quantity;
  tenvettype raised;   // event kind of the row written when the reading leaves its band
  tenvettype cleared;  // ... and when it comes back
  uint16_t raisedCode;
  uint16_t clearedCode;
  std::array<uint8_t, 16> tboxpowalarm::*state;  // 1 while the port is held in alarm
};

// Current, voltage, power, in that order (the alarm keys' quantity numbers 0, 1, 2).
std::span<const tQuantityFacts> powerQuantities();
const tQuantityFacts& factsOf(tQuantity q);

// A power notification's quantity and whether it raises or clears; none for other codes.
struct tPowerNotice {
  tQuantity quantity;
  bool raised;
  tenvettype event() const;
};
std::optional<tPowerNotice> powerNoticeOf(uint16_t code);

// The value an event row shows for port index `i` of the readings: mA, V, or W as alarm rows word it.
double rowValueOf(tQuantity q, const MSG_EOC_CURRENT_VOLTAGE_t& readings, size_t i);
