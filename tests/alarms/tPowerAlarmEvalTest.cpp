#include <gtest/gtest.h>

#include "Notification.h"
#include "PowerUnits.h"
#include "tPowerAlarmEval.h"

namespace {

struct tCall {
  char what;  // 'r' row, 'n' notification
  int code;   // event kind or notification code
  int64_t faddr;
  int32_t port;
  bool operator==(const tCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const tCall& c) {
  return os << c.what << " " << std::hex << c.code << std::dec << " " << c.faddr << " port " << c.port;
}

class Eval : public ::testing::Test {
 protected:
  tboxpowalarm rule;
  MSG_EOC_CURRENT_VOLTAGE_t block;
  std::vector<tCall> calls;
  bool writeOk = true;

  // Current band [lo, hi] on port index i, other quantities off.
  void currentBand(int i, double lo, double hi) {
    rule.fpowalarms[i].alarm_power_Current = 10;
    rule.fpowalarmsx[i].alarm_power_Current_v = hi;
    rule.fpowalarmsx[i].alarm_power_Current_vx = lo;
  }
  std::vector<tCall> run(int porttype = 1) {
    calls.clear();
    evalPowerAlarm(
        rule, block, porttype,
        [this](tenvettype kind, int64_t faddr, int32_t port) {
          if (writeOk) calls.push_back({'r', kind, faddr, port});
          return writeOk;
        },
        [this](uint16_t code, int32_t port) {
          calls.push_back({'n', code, 0, port});
        });
    return calls;
  }
};

TEST_F(Eval, ReadingsAgainstTheBand) {
  currentBand(0, 900, 1100);
  struct Case {
    uint16_t reading;
    bool out;
  };
  for (const Case& c : {Case{1100, false}, Case{900, false}, Case{1000, false}, Case{1101, true},
                        Case{899, true}, Case{0, true}, Case{65535, true}}) {
    rule.alarmstatus_C = {};
    block.Port_Current[0] = c.reading;
    EXPECT_EQ(run().size(), c.out ? 2u : 0u) << c.reading;
    EXPECT_EQ(rule.alarmstatus_C[0], c.out ? 1 : 0) << c.reading;
  }
}

TEST_F(Eval, DerivedBandEdges) {
  struct Case {
    double nominal, percent;
    uint16_t reading;
    bool out;
  };
  const Case cases[] = {
      {0, 20, 0, false},    {0, 20, 1, true},        // nominal 0: only 0 is in band
      {100, 150, 0, false}, {100, 150, 2049, true},  // lower limit negative: only the upper can be crossed
      {100, 100, 0, false}, {100, 100, 1639, true},  // upper 1638.40..
      {100, 0, 0, false},   {100, 0, 60000, false},  // tolerance 0: never checked
  };
  for (const Case& c : cases) {
    rule = {};
    rule.fpowalarms[0].alarm_power_Current_v = c.nominal;
    rule.fpowalarms[0].alarm_power_Current = c.percent;
    deriveLimits(rule.fpowalarms[0], rule.fpowalarmsx[0]);
    block.Port_Current[0] = c.reading;
    EXPECT_EQ(run().size(), c.out ? 2u : 0u)
        << c.nominal << " mA " << c.percent << " % reading " << c.reading;
  }
}

TEST_F(Eval, OneEventPerTransitionRowBeforeNotification) {
  currentBand(2, 900, 1100);
  block.Port_Current[2] = 1200;
  const std::vector<tCall> raised{{'r', entpow_c, currentToNanoamps(1200), 3}, {'n', NTF_POW_C_ALARM, 0, 3}};
  EXPECT_EQ(run(), raised);
  block.Port_Current[2] = 1300;  // still out of band
  EXPECT_TRUE(run().empty());
  EXPECT_TRUE(run().empty());
  block.Port_Current[2] = 1000;
  const std::vector<tCall> cleared{{'r', entpow_c_r, currentToNanoamps(1000), 3},
                                   {'n', NTF_POW_C_CLEAR, 0, 3}};
  EXPECT_EQ(run(), cleared);
  EXPECT_TRUE(run().empty());
}

TEST_F(Eval, QuantitiesInPortOrderEachOnItsOwn) {
  for (int i : {0, 1}) {
    rule.fpowalarms[i] = {10, 10, 10, 0, 0, 0};
    rule.fpowalarmsx[i] = {100, 200, 20000, 50, 150, 10000};
  }
  rule.fpowalarms[1].alarm_power_Voltage = 0;  // voltage check of port 2 off
  block.Port_Current = {101, 101};
  block.Port_Voltage = {250, 250};
  const std::vector<tCall> expected{
      {'r', entpow_c, currentToNanoamps(101), 1},   {'n', NTF_POW_C_ALARM, 0, 1},
      {'r', entpow_v, voltageToMicrovolts(250), 1}, {'n', NTF_POW_V_ALARM, 0, 1},
      {'r', entpow_p, powerToPicowatts(25250), 1},  {'n', NTF_POW_P_ALARM, 0, 1},
      {'r', entpow_c, currentToNanoamps(101), 2},   {'n', NTF_POW_C_ALARM, 0, 2},
      {'r', entpow_p, powerToPicowatts(25250), 2},  {'n', NTF_POW_P_ALARM, 0, 2},
  };
  EXPECT_EQ(run(), expected);
  block.Port_Current = {60, 101};
  block.Port_Voltage = {170, 250};
  const std::vector<tCall> back{
      {'r', entpow_c_r, currentToNanoamps(60), 1},    {'n', NTF_POW_C_CLEAR, 0, 1},
      {'r', entpow_v_r, voltageToMicrovolts(170), 1}, {'n', NTF_POW_V_CLEAR, 0, 1},
      {'r', entpow_p_r, powerToPicowatts(10200), 1},  {'n', NTF_POW_P_CLEAR, 0, 1},
  };
  EXPECT_EQ(run(), back);
}

TEST_F(Eval, PowerIsTheExactProductOfTheCounts) {
  rule.fpowalarms[0].alarm_power_Power = 10;
  rule.fpowalarmsx[0].alarm_power_Power_vx = 0;
  block.Port_Current[0] = 65535;
  block.Port_Voltage[0] = 65535;
  rule.fpowalarmsx[0].alarm_power_Power_v = 4294836225.0;  // 65535 * 65535: equal, in band
  EXPECT_TRUE(run().empty());
  rule.fpowalarmsx[0].alarm_power_Power_v = 4294836224.0;
  const std::vector<tCall> expected{{'r', entpow_p, powerToPicowatts(4294836225u), 1},
                                    {'n', NTF_POW_P_ALARM, 0, 1}};
  EXPECT_EQ(run(), expected);
}

TEST_F(Eval, PortsCoveredByPortType) {
  for (int i = 0; i < 16; ++i) currentBand(i, 10, 20);
  block.Port_Current.fill(0);  // every slot out of band
  struct Case {
    int porttype;
    int ports;
  };
  for (const Case& c :
       {Case{1, 16}, Case{4, 16}, Case{2, 8}, Case{5, 8}, Case{3, 4}, Case{6, 4}, Case{7, 4}, Case{8, 10}}) {
    rule.alarmstatus_C = {};
    const std::vector<tCall> got = run(c.porttype);
    ASSERT_EQ(got.size(), 2u * c.ports) << "port type " << c.porttype;
    EXPECT_EQ(got.back().port, c.ports) << "port type " << c.porttype;
    for (int i = c.ports; i < 16; ++i) EXPECT_EQ(rule.alarmstatus_C[i], 0) << "slot " << i + 1;
  }
}

TEST_F(Eval, FailedRowWriteLeavesTheState) {
  currentBand(15, 10, 20);
  block.Port_Current[15] = 30;
  writeOk = false;
  EXPECT_TRUE(run().empty()) << "no notification without its row";
  EXPECT_EQ(rule.alarmstatus_C[15], 0);
  writeOk = true;
  const std::vector<tCall> expected{{'r', entpow_c, currentToNanoamps(30), 16},
                                    {'n', NTF_POW_C_ALARM, 0, 16}};
  EXPECT_EQ(run(), expected);
  EXPECT_EQ(rule.alarmstatus_C[15], 1);
  block.Port_Current[15] = 15;
  writeOk = false;
  run();
  EXPECT_EQ(rule.alarmstatus_C[15], 1);
}

TEST_F(Eval, StateKeptWhileTheCheckIsOff) {
  currentBand(0, 10, 20);
  block.Port_Current[0] = 30;
  run();
  rule.fpowalarms[0].alarm_power_Current = 0;
  block.Port_Current[0] = 15;
  EXPECT_TRUE(run().empty());
  EXPECT_EQ(rule.alarmstatus_C[0], 1);
  rule.fpowalarms[0].alarm_power_Current = -5;
  EXPECT_TRUE(run().empty());
  rule.fpowalarms[0].alarm_power_Current = 10;
  EXPECT_EQ(run().size(), 2u);
  EXPECT_EQ(rule.alarmstatus_C[0], 0);
}

}  // namespace
