/*
 * Converts PoC reading counts to display units and to event-log integers, and derives each port's
 * alarm band limits in counts from its nominal values and percentage tolerances.
 */
#include "PowerUnits.h"

double countToMilliamps(uint16_t count) {
  return count * 122.07 / 1000;
}

double countToVolts(uint16_t count) {
  return count * 5.835 / 1000;
}

double readingsToWatts(uint16_t c, uint16_t v) {
  // Both counts are widened to 32 bits before multiplying, so even 65535 x 65535 = 4294836225 fits
  // unsigned.
  const double product = uint32_t{c} * uint32_t{v};
  return product * 122.07 / 1000 * 5.835 / 1000 / 1000;
}

void deriveLimits(const tpowalarm& s, tpowalarmx& x) {
  const double c = s.alarm_power_Current_v * 1000 / 122.07;
  // Nominal volts back to counts: 10 V gives 10000 / 5.835, about 1713.8 counts.
  const double v = s.alarm_power_Voltage_v * 1000 / 5.835;
  // Watts back to a count product: 1 W is 1e9 / (122.07 x 5.835), about 1.404e6 counts.
  const double p = s.alarm_power_Power_v * 1000000000 / 122.07 / 5.835;
  x.alarm_power_Current_v = (s.alarm_power_Current / 100 + 1) * c;
  x.alarm_power_Voltage_v = (s.alarm_power_Voltage / 100 + 1) * v;
  x.alarm_power_Power_v = (s.alarm_power_Power / 100 + 1) * p;
  x.alarm_power_Current_vx = (1 - s.alarm_power_Current / 100) * c;
  x.alarm_power_Voltage_vx = (1 - s.alarm_power_Voltage / 100) * v;
  x.alarm_power_Power_vx = (1 - s.alarm_power_Power / 100) * p;
}

std::array<tpowalarmx, 16> deriveLimits(const std::array<tpowalarm, 16>& settings) {
  std::array<tpowalarmx, 16> limits{};
  // The array starts zeroed, and each port's entry is then overwritten from its own settings
  // alone.
  for (size_t i = 0; i < limits.size(); ++i) deriveLimits(settings[i], limits[i]);
  return limits;
}

int64_t currentToNanoamps(uint16_t count) {
  return static_cast<int64_t>(count * 122.07 * 1000);
}

int64_t voltageToMicrovolts(uint16_t count) {
  return static_cast<int64_t>(count * 5.835 * 1000);
}

// This takes the count product already multiplied, so a caller must form it in 32 bits.
int64_t powerToPicowatts(uint32_t product) {
  return static_cast<int64_t>(product * 122.07 * 5.835 * 1000);
}
