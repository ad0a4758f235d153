#pragma once
// PoC reading counts and their units. One current count is 122.07 uA, one
// voltage count 5.835 mV, and a power reading is the product of the two counts.
// The arithmetic order is part of the contract: stored limits and logged values
// must come out bit for bit the same on every installation.
#include <array>
#include <cstdint>

#include "MemoryRecords.h"

double countToMilliamps(uint16_t count);         // count * 122.07 / 1000
double countToVolts(uint16_t count);             // count * 5.835 / 1000
double readingsToWatts(uint16_t c, uint16_t v);  // c * v * 122.07 / 1000 * 5.835 / 1000 / 1000

// Band limits of one port in reading counts, from its nominal values and tolerances. Nothing is clamped:
// 100 % gives a lower limit of 0, more gives a negative one.
void deriveLimits(const tpowalarm& settings, tpowalarmx& limits);
// The limits of all 16 ports, for assigning a rule's table whole (a table assigned whole shares its
// storage with every other table of the same values).
std::array<tpowalarmx, 16> deriveLimits(const std::array<tpowalarm, 16>& settings);

// Event-log values of a reading, truncated toward zero: nanoamperes, microvolts, picowatts.
int64_t currentToNanoamps(uint16_t count);
int64_t voltageToMicrovolts(uint16_t count);
int64_t powerToPicowatts(uint32_t product);
