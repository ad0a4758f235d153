#pragma once
// A healthy reading block of 16 ports with a little noise, as the trend benches fold them.
#include <random>

#include "WireRecords.h"

inline MSG_EOC_CURRENT_VOLTAGE_t benchReadings(std::mt19937& rng) {
  MSG_EOC_CURRENT_VOLTAGE_t r;
  for (size_t k = 0; k < 16; ++k) {
    r.Port_Current[k] = static_cast<uint16_t>(2400 + rng() % 200);
    r.Port_Voltage[k] = static_cast<uint16_t>(8600 + rng() % 40);
  }
  return r;
}
