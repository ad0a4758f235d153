#pragma once
// The power rule the scale benches give chassis `id` of the simulator's fleet, whose chassis n has port
// type (n - 1) % 8 + 1: wide bands around the simulator's healthy readings on the rows the rule editor
// walks for that port type (4, 8 or 16; all 16 for the ten-port type). With `distinct` every chassis
// gets its own nominal current (350 mA + id / 1000), so no two rules hold the same bytes.
#include <array>

#include "MemoryRecords.h"

std::array<tpowalarm, 16> fleetRuleSettings(int id, bool distinct);
