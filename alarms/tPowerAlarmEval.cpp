/*
 * Evaluates a power-alarm rule per port. evalPowerAlarm walks the ports of the port type and
 * builds each port's reading, with power as the product of current and voltage. evalPowerPort then
 * runs three checks for that port against the rule's settings and derived limits. Each check flips
 * one status byte of the rule between 0 and 1, and only after the caller's row writer succeeds.
 */
#include "tPowerAlarmEval.h"

#include <utility>

#include "PowerQuantities.h"
#include "PowerUnits.h"
#include "tobjBox.h"

namespace {

template <class LogValue>
void check(const tQuantityFacts& q, double tolerance, double upper, double lower, uint32_t reading,
           uint8_t& status, int32_t port, LogValue logValue, const tPowerRowWriter& writeRow,
           const tPowerPoster& post) {
  // Written as a negation so that a NaN tolerance also turns the check off.
  if (!(tolerance > 0)) return;
  // Every uint32 is exact as a double, so this compares the integer reading itself.
  const double r = static_cast<double>(reading);
  // Limits are inclusive: with upper 110 and lower 90, a reading of 110 stays in band and 111 goes
  // out.
  const bool out = r > upper || r < lower;
  // Out with status 1, or in band with status 0, writes nothing, so one excursion gives one row.
  if (out && status == 0) {
    if (!writeRow(q.raised, logValue(), port)) return;
    post(q.raisedCode, port);
    status = 1;
  } else if (!out && status == 1) {
    if (!writeRow(q.cleared, logValue(), port)) return;
    post(q.clearedCode, port);
    status = 0;
  }
}

}  // namespace

void evalPowerPort(tboxpowalarm& rule, int i, const tPortReading& r, const tPowerRowWriter& writeRow,
                   const tPowerPoster& post) {
  const auto k = static_cast<size_t>(i);
  // Read only: a port the rule leaves unset reads as zero (its checks are off) and stays unstored.
  const tpowalarm& s = std::as_const(rule.fpowalarms)[k];
  const tpowalarmx& x = std::as_const(rule.fpowalarmsx)[k];
  const uint16_t c = r.current;
  const uint16_t v = r.voltage;
  const uint32_t p = r.power;
  const int32_t port = i + 1;
  check(
      factsOf(tQuantity::Current), s.alarm_power_Current, x.alarm_power_Current_v, x.alarm_power_Current_vx,
      c, rule.alarmstatus_C[k], port, [c] { return currentToNanoamps(c); }, writeRow, post);
  check(
      factsOf(tQuantity::Voltage), s.alarm_power_Voltage, x.alarm_power_Voltage_v, x.alarm_power_Voltage_vx,
      v, rule.alarmstatus_V[k], port, [v] { return voltageToMicrovolts(v); }, writeRow, post);
  check(
      factsOf(tQuantity::Power), s.alarm_power_Power, x.alarm_power_Power_v, x.alarm_power_Power_vx, p,
      rule.alarmstatus_P[k], port, [p] { return powerToPicowatts(p); }, writeRow, post);
}

void evalPowerAlarm(tboxpowalarm& rule, const MSG_EOC_CURRENT_VOLTAGE_t& readings, int porttype,
                    const tPowerRowWriter& writeRow, const tPowerPoster& post) {
  const int n = pocPortsOf(porttype);  // a rule covers the ports the PoC page shows
  for (int i = 0; i < n; ++i) {
    const uint16_t c = readings.Port_Current[static_cast<size_t>(i)];
    const uint16_t v = readings.Port_Voltage[static_cast<size_t>(i)];
    // Widened before multiplying, so the largest product, 65535 × 65535, fits in uint32.
    evalPowerPort(rule, i, {c, v, uint32_t{c} * uint32_t{v}}, writeRow, post);
  }
}
