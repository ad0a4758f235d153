#pragma once
// Evaluation of a device's power-alarm rule against one block of PoC readings.
// Per port and quantity (current, voltage, power) a two-state machine in the
// rule's status bytes: leaving the band raises one event, coming back clears it.
#include <cstdint>
#include <functional>

#include "EventKinds.h"
#include "MemoryRecords.h"
#include "WireRecords.h"

// Writes the event row of a transition; false when the row could not be written.
using tPowerRowWriter = std::function<bool(tenvettype kind, int64_t faddr, int32_t port)>;
// Announces a transition (a NTF_POW_* code and the port 1..16).
using tPowerPoster = std::function<void(uint16_t code, int32_t port)>;

// For each PoC port of the port type (pocPortsOf) in ascending order: current, then voltage, then
// power. A check whose tolerance is 0 or below is skipped. Readings are compared as exact integers with
// the limits (a reading equal to a limit is in band). A transition writes its row, then posts, then
// changes the status byte; a failed row write leaves the state as it was so that the next changed block
// tries again. The caller holds the registry lock, which serialises this with rule changes.
void evalPowerAlarm(tboxpowalarm& rule, const MSG_EOC_CURRENT_VOLTAGE_t& readings, int porttype,
                    const tPowerRowWriter& writeRow, const tPowerPoster& post);

// One port's readings in counts: current, voltage and power (for a live block the product of the two;
// a replay of stored buckets passes the stored extremes and means).
struct tPortReading {
  uint16_t current = 0;
  uint16_t voltage = 0;
  uint32_t power = 0;
};

// The checks of one port (index 0..15): current, then voltage, then power, as evalPowerAlarm does them
// for each port of a block.
void evalPowerPort(tboxpowalarm& rule, int index, const tPortReading& reading,
                   const tPowerRowWriter& writeRow, const tPowerPoster& post);
