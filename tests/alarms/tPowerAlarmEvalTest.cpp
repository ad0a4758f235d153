/*
 * Tests evalPowerAlarm, which compares each port's current, voltage and current-times-voltage
 * readings in a block against per-port bands held in a rule. It keeps one status byte per port and
 * quantity in the rule and reports only transitions. A transition is reported as a row write
 * followed by a notification, and the row must succeed before the status changes or the
 * notification is sent. The fixture records both callbacks in one ordered list and can make row
 * writes fail. It also covers limits built by deriveLimits and how many ports each port type
 * evaluates.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Notification.h"
#include "PowerUnits.h"
#include "tPowerAlarmEval.h"

namespace {

struct tCall {
  // Both callbacks write into one vector, so the tag keeps their relative order visible to the
  // checks.
  char what;  // 'r' row, 'n' notification
  int code;   // event kind or notification code
  int64_t faddr;
  int32_t port;
  // The defaulted equality lets EXPECT_EQ compare whole call lists.
  bool operator==(const tCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const tCall& c) {
  return os << c.what << " " << std::hex << c.code << std::dec << " " << c.faddr << " port " << c.port;
}

class Eval : public ::testing::Test {
 protected:
  // The rule's status arrays persist across run calls. That is how a second out-of-band reading is
  // told apart from a new transition.
  tboxpowalarm rule;
  MSG_EOC_CURRENT_VOLTAGE_t block;
  std::vector<tCall> calls;
  // While false, the row callback records nothing and returns failure, standing in for a failed
  // write.
  bool writeOk = true;

  // Current band [lo, hi] on port index i, other quantities off.
  void currentBand(int i, double lo, double hi) {
    // Any positive setting switches the check on; later tests show 0 and -5 leave it off. The
    // limits are set directly, bypassing deriveLimits: _v is the upper end and _vx the lower.
    rule.fpowalarms[i].alarm_power_Current = 10;
    rule.fpowalarmsx[i].alarm_power_Current_v = hi;
    rule.fpowalarmsx[i].alarm_power_Current_vx = lo;
  }
  // Port type 1 evaluates all 16 ports, so tests that omit it reach every slot.
  std::vector<tCall> run(int porttype = 1) {
    calls.clear();
    evalPowerAlarm(
        rule, block, porttype,
        [this](tenvettype kind, int64_t faddr, int32_t port) {
          // A failed write is not recorded, so the returned list shows only rows that were
          // actually written.
          if (writeOk) calls.push_back({'r', kind, faddr, port});
          return writeOk;
        },
        [this](uint16_t code, int32_t port) {
          // The notification carries no address, so faddr is recorded as 0 for comparison.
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
    // Status is cleared so each reading is judged as a change from in band. Otherwise a second
    // out-of-band reading would give no calls.
    rule.alarmstatus_C = {};
    block.Port_Current[0] = c.reading;
    // Out of band gives one row and one notification; 900 and 1100 themselves are in band.
    EXPECT_EQ(run().size(), c.out ? 2u : 0u) << c.reading;
    EXPECT_EQ(rule.alarmstatus_C[0], c.out ? 1 : 0) << c.reading;
  }
}

// The same edges hold for each quantity: the ends of the band are in it, one count past either is out.
// Power is the product of the two counts, so its band is set in those products.
TEST_F(Eval, BandEdgesOfEachQuantity) {
  enum class Q { Current, Voltage, Power };
  struct Case {
    Q q;
    uint16_t current, voltage;
    bool out;
  };
  const Case cases[] = {
      {Q::Current, 1100, 0, false},  {Q::Current, 900, 0, false},  {Q::Current, 1101, 0, true},
      {Q::Current, 899, 0, true},    {Q::Voltage, 0, 1100, false}, {Q::Voltage, 0, 900, false},
      {Q::Voltage, 0, 1101, true},   {Q::Voltage, 0, 899, true},   {Q::Power, 1000, 1100, false},
      {Q::Power, 1000, 900, false},  {Q::Power, 1000, 1101, true}, {Q::Power, 1000, 899, true},
      {Q::Power, 1100, 1000, false}, {Q::Power, 1, 65535, true},
  };
  for (const Case& c : cases) {
    // Clearing the whole rule drops the previous case's settings and status, so only one quantity
    // is checked per case.
    rule = {};
    tpowalarm& on = rule.fpowalarms[0];
    tpowalarmx& band = rule.fpowalarmsx[0];
    switch (c.q) {
      case Q::Current:
        on.alarm_power_Current = 10;
        band.alarm_power_Current_vx = 900;
        band.alarm_power_Current_v = 1100;
        break;
      case Q::Voltage:
        on.alarm_power_Voltage = 10;
        band.alarm_power_Voltage_vx = 900;
        band.alarm_power_Voltage_v = 1100;
        break;
      case Q::Power:
        on.alarm_power_Power = 10;
        // The power band is in products of counts: 1000 x 900 = 900000 to 1000 x 1100 = 1100000.
        // Then 1000 x 1101 = 1101000 is out, 1100 x 1000 = 1100000 is in and 1 x 65535 = 65535 is
        // below.
        band.alarm_power_Power_vx = 900000;
        band.alarm_power_Power_v = 1100000;
        break;
    }
    block.Port_Current[0] = c.current;
    block.Port_Voltage[0] = c.voltage;
    const std::string what = std::to_string(static_cast<int>(c.q)) + ": " + std::to_string(c.current) +
                             " x " + std::to_string(c.voltage);
    EXPECT_EQ(run().size(), c.out ? 2u : 0u) << what;
    const auto& status = c.q == Q::Current   ? rule.alarmstatus_C
                         : c.q == Q::Voltage ? rule.alarmstatus_V
                                             : rule.alarmstatus_P;
    EXPECT_EQ(status[0], c.out ? 1 : 0) << what;
  }
}

TEST_F(Eval, DerivedBandEdges) {
  struct Case {
    double nominal, percent;
    uint16_t reading;
    bool out;
  };
  // Nominal and percent go through deriveLimits; the readings are raw counts. A percent above 100
  // puts the lower limit below zero, so a reading of 0 stays in band.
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
  // Slot index 2 is reported as port 3, so ports count from 1. The row carries the reading
  // converted by currentToNanoamps.
  const std::vector<tCall> raised{{'r', entpow_c, currentToNanoamps(1200), 3}, {'n', NTF_POW_C_ALARM, 0, 3}};
  EXPECT_EQ(run(), raised);
  // The status is already 1, so a further out-of-band reading raises nothing.
  block.Port_Current[2] = 1300;  // still out of band
  EXPECT_TRUE(run().empty());
  EXPECT_TRUE(run().empty());
  block.Port_Current[2] = 1000;
  // Clearing uses the _r row kind and the CLEAR code, with the in-band reading.
  const std::vector<tCall> cleared{{'r', entpow_c_r, currentToNanoamps(1000), 3},
                                   {'n', NTF_POW_C_CLEAR, 0, 3}};
  EXPECT_EQ(run(), cleared);
  EXPECT_TRUE(run().empty());
}

TEST_F(Eval, QuantitiesInPortOrderEachOnItsOwn) {
  for (int i : {0, 1}) {
    // Settings are tolerances for current, voltage and power first. Limits are the upper ends,
    // then the lower ends: current 50-100, voltage 150-200 and power 10000-20000, so 101, 250 and
    // 101 x 250 = 25250 are all out.
    rule.fpowalarms[i] = {10, 10, 10, 0, 0, 0};
    rule.fpowalarmsx[i] = {100, 200, 20000, 50, 150, 10000};
  }
  // With port 2's voltage check off, port 2 yields only its current and power events.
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
  // Events go port by port, and within a port in the order current, voltage, power.
  EXPECT_EQ(run(), expected);
  // Port 1 returns to 60, 170 and 10200, all inside. Port 2 keeps its readings and its raised
  // status, so it adds nothing.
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
  // The product must be computed without loss. An upper limit equal to 65535 x 65535 keeps it in
  // band, and one less puts it out.
  rule.fpowalarmsx[0].alarm_power_Power_v = 4294836225.0;  // 65535 * 65535: equal, in band
  EXPECT_TRUE(run().empty());
  rule.fpowalarmsx[0].alarm_power_Power_v = 4294836224.0;
  const std::vector<tCall> expected{{'r', entpow_p, powerToPicowatts(4294836225u), 1},
                                    {'n', NTF_POW_P_ALARM, 0, 1}};
  EXPECT_EQ(run(), expected);
}

TEST_F(Eval, PortsCoveredByPortType) {
  for (int i = 0; i < 16; ++i) currentBand(i, 10, 20);
  // A reading of 0 lies below every band of 10-20, so each evaluated port raises exactly once.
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
    // Slots past the type's last port are never evaluated, so their status stays 0.
    for (int i = c.ports; i < 16; ++i) EXPECT_EQ(rule.alarmstatus_C[i], 0) << "slot " << i + 1;
  }
}

// Rules as loading and the editor hold them: settings and limits assigned as whole arrays, so only
// the ports up to the last one set are stored. Every port type must still see its first and last
// port (16, 10, 4, and the 4-port video type), and nothing past its last one.
TEST_F(Eval, StoredRulesReachTheLastPortOfEveryPortType) {
  struct Case {
    int porttype;
    int ports;
    const char* name;
  };
  // The fields are tolerance 10 for current and nominal 122.07 for current, which the comment
  // equates with 1000 counts.
  const tpowalarm band{10, 0, 0, 122.07, 0, 0};  // 1000 counts +-10 %: 900..1100
  enum Set { UpToLastPort, AllSixteen, LastPortOnly };
  for (const Case& c :
       {Case{1, 16, "16-port"}, Case{8, 10, "10-port"}, Case{3, 4, "4-port"}, Case{7, 4, "video"}}) {
    for (Set set : {UpToLastPort, AllSixteen, LastPortOnly}) {
      std::array<tpowalarm, 16> settings{};
      std::array<tpowalarmx, 16> limits{};
      for (int i = 0; i < 16; ++i) {
        // The last port of the type is set in every layout. The layouts differ in which other
        // ports are set: all below it, all sixteen, or none.
        const bool on = set == AllSixteen || (set == UpToLastPort && i < c.ports) || i == c.ports - 1;
        if (!on) continue;
        settings[static_cast<size_t>(i)] = band;
        deriveLimits(band, limits[static_cast<size_t>(i)]);
      }
      rule = {};
      // Whole-array assignment, as loading does, so a rule may hold only the ports up to its last
      // set one.
      rule.fpowalarms = settings;
      rule.fpowalarmsx = limits;
      // With only the last port set, that port alone fires: first is c.ports and expectedPorts is
      // 1.
      const int first = set == LastPortOnly ? c.ports : 1;
      const int expectedPorts = c.ports - first + 1;
      const std::string what = std::string(c.name) + " set " + std::to_string(set);

      block.Port_Current.fill(1200);  // every slot out of band
      std::vector<tCall> got = run(c.porttype);
      ASSERT_EQ(got.size(), 2u * expectedPorts) << what;
      EXPECT_EQ(got.front(), (tCall{'r', entpow_c, currentToNanoamps(1200), first})) << what;
      EXPECT_EQ(got.back(), (tCall{'n', NTF_POW_C_ALARM, 0, c.ports})) << what;
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rule.alarmstatus_C[static_cast<size_t>(i)], i >= first - 1 && i < c.ports ? 1 : 0)
            << what << " slot " << i + 1;

      block.Port_Current.fill(1000);  // back in band
      got = run(c.porttype);
      ASSERT_EQ(got.size(), 2u * expectedPorts) << what;
      EXPECT_EQ(got.back(), (tCall{'n', NTF_POW_C_CLEAR, 0, c.ports})) << what;
      // Clearing returns every slot to 0, including those that were never set.
      EXPECT_EQ(rule.alarmstatus_C, (std::array<uint8_t, 16>{})) << what;
    }
  }
}

TEST_F(Eval, FailedRowWriteLeavesTheState) {
  // Slot 15 is port 16, the highest any port type reaches.
  currentBand(15, 10, 20);
  block.Port_Current[15] = 30;
  writeOk = false;
  EXPECT_TRUE(run().empty()) << "no notification without its row";
  // Because the status stays 0 after a failed row, the next run retries the same transition.
  EXPECT_EQ(rule.alarmstatus_C[15], 0);
  writeOk = true;
  const std::vector<tCall> expected{{'r', entpow_c, currentToNanoamps(30), 16},
                                    {'n', NTF_POW_C_ALARM, 0, 16}};
  EXPECT_EQ(run(), expected);
  EXPECT_EQ(rule.alarmstatus_C[15], 1);
  block.Port_Current[15] = 15;
  writeOk = false;
  run();
  // A failed clear leaves the status at 1, so the clear is attempted again on a later run.
  EXPECT_EQ(rule.alarmstatus_C[15], 1);
}

TEST_F(Eval, StateKeptWhileTheCheckIsOff) {
  currentBand(0, 10, 20);
  block.Port_Current[0] = 30;
  run();
  // A check set to 0 or below is skipped without touching the status. When it is switched back on,
  // the in-band reading 15 clears the alarm raised before.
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
