#pragma once
// Conversions of PoC reading counts: one current count is 122.07 uA, one voltage count 5.835 mV.
#include <cstdint>

double pocCurrentmA(uint16_t count);
double pocVoltageV(uint16_t count);
// Power as the PoC page shows it: (mA / 1000) x V.
double pocPowerW(uint16_t current, uint16_t voltage);
// Power as a power-alarm row words it: the count product taken as a signed 32-bit number.
double pocAlarmPowerW(uint16_t current, uint16_t voltage);
