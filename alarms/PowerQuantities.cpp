/*
 * Maps each PoC quantity to its alarm facts from one three-entry table, and turns notification
 * codes and readings into what event rows show. factsOf indexes the table by the enum's number, so
 * the entries must stay in Current, Voltage, Power order; powerNoticeOf scans the same table for a
 * matching code.
 */
#include "PowerQuantities.h"

#include "Notification.h"
#include "PocValues.h"

namespace {

constexpr std::array<tQuantityFacts, 3> kQuantities = {{
    {tQuantity::Current, entpow_c, entpow_c_r, NTF_POW_C_ALARM, NTF_POW_C_CLEAR,
     &tboxpowalarm::alarmstatus_C},
    {tQuantity::Voltage, entpow_v, entpow_v_r, NTF_POW_V_ALARM, NTF_POW_V_CLEAR,
     &tboxpowalarm::alarmstatus_V},
    {tQuantity::Power, entpow_p, entpow_p_r, NTF_POW_P_ALARM, NTF_POW_P_CLEAR, &tboxpowalarm::alarmstatus_P},
}};

}  // namespace

std::span<const tQuantityFacts> powerQuantities() {
  return kQuantities;
}

const tQuantityFacts& factsOf(tQuantity q) {
  return kQuantities[static_cast<size_t>(q)];
}

tenvettype tPowerNotice::event() const {
  const tQuantityFacts& f = factsOf(quantity);
  return raised ? f.raised : f.cleared;
}

std::optional<tPowerNotice> powerNoticeOf(uint16_t code) {
  for (const tQuantityFacts& f : kQuantities) {
    // An entry's raised code is checked before its cleared code, and the first match in table
    // order wins.
    if (code == f.raisedCode) return tPowerNotice{f.quantity, true};
    if (code == f.clearedCode) return tPowerNotice{f.quantity, false};
  }
  return std::nullopt;
}

double rowValueOf(tQuantity q, const MSG_EOC_CURRENT_VOLTAGE_t& readings, size_t i) {
  const uint16_t c = readings.Port_Current[i];
  const uint16_t v = readings.Port_Voltage[i];
  switch (q) {
    case tQuantity::Current:
      return pocCurrentmA(c);
    case tQuantity::Voltage:
      return pocVoltageV(v);
    // Any quantity other than current and voltage gets the alarm-row power, which is built from
    // both counts.
    default:
      return pocAlarmPowerW(c, v);
  }
}
