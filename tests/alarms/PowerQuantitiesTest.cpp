// The one table of the PoC quantities: codes, event kinds and row values agree for each quantity.
#include <gtest/gtest.h>

#include "Notification.h"
#include "PocValues.h"
#include "PowerQuantities.h"

namespace {

// Each of the six codes must map to one quantity and one direction. factsOf must list the same
// code for that direction, so the notice table and the facts table agree both ways.
TEST(PowerQuantities, EachNotificationNamesItsQuantityAndEventKind) {
  struct {
    uint16_t code;
    tQuantity quantity;
    bool raised;
    tenvettype event;
  } cases[] = {
      {NTF_POW_C_ALARM, tQuantity::Current, true, entpow_c},
      {NTF_POW_V_ALARM, tQuantity::Voltage, true, entpow_v},
      {NTF_POW_P_ALARM, tQuantity::Power, true, entpow_p},
      {NTF_POW_C_CLEAR, tQuantity::Current, false, entpow_c_r},
      {NTF_POW_V_CLEAR, tQuantity::Voltage, false, entpow_v_r},
      {NTF_POW_P_CLEAR, tQuantity::Power, false, entpow_p_r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto n = powerNoticeOf(c.code);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->quantity, c.quantity);
    EXPECT_EQ(n->raised, c.raised);
    EXPECT_EQ(n->event(), c.event);
    const tQuantityFacts& f = factsOf(c.quantity);
    EXPECT_EQ(c.raised ? f.raisedCode : f.clearedCode, c.code);
  }
  // Codes that are not power notices, the box and status codes among them, give no value.
  for (uint16_t other : {uint16_t{NTF_BOX_ON}, uint16_t{NTF_STATUS_CHANGED}, uint16_t{0x242A}})
    EXPECT_FALSE(powerNoticeOf(other).has_value()) << other;
}

// An entry's index equals its quantity's numeric value, and state points at the matching status
// member of tboxpowalarm.
TEST(PowerQuantities, TableOrderIsTheAlarmKeysQuantityNumber) {
  const auto all = powerQuantities();
  ASSERT_EQ(all.size(), 3u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(static_cast<size_t>(all[i].quantity), i);
  EXPECT_EQ(all[0].state, &tboxpowalarm::alarmstatus_C);
  EXPECT_EQ(all[1].state, &tboxpowalarm::alarmstatus_V);
  EXPECT_EQ(all[2].state, &tboxpowalarm::alarmstatus_P);
}

// Port by port, rowValueOf must give the same numbers as the Poc conversion helpers.
TEST(PowerQuantities, RowValuesAsTheEventListWordsThem) {
  MSG_EOC_CURRENT_VOLTAGE_t r;
  r.Port_Current[3] = 1000;
  r.Port_Voltage[3] = 60000;  // the product exceeds INT32_MAX: power rows wrap as they always did
  EXPECT_DOUBLE_EQ(rowValueOf(tQuantity::Current, r, 3), pocCurrentmA(1000));
  EXPECT_DOUBLE_EQ(rowValueOf(tQuantity::Voltage, r, 3), pocVoltageV(60000));
  EXPECT_DOUBLE_EQ(rowValueOf(tQuantity::Power, r, 3), pocAlarmPowerW(1000, 60000));
  // Port 4 was never written, and the row is expected to read 0 there.
  EXPECT_DOUBLE_EQ(rowValueOf(tQuantity::Current, r, 4), 0.0);
}

}  // namespace
