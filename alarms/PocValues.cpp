#include "PocValues.h"

double pocCurrentmA(uint16_t count) {
  return count * 122.07 / 1000;
}

double pocVoltageV(uint16_t count) {
  return count * 5.835 / 1000;
}

double pocPowerW(uint16_t current, uint16_t voltage) {
  return pocCurrentmA(current) / 1000 * pocVoltageV(voltage);
}

double pocAlarmPowerW(uint16_t current, uint16_t voltage) {
  // The product of two 16-bit counts can exceed INT32_MAX; it wraps the way the
  // stored rows were always computed, so rows and list agree.
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(current) * voltage);
  return product * 122.07 / 1000 * 5.835 / 1000 / 1000;
}
