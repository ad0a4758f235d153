#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PowerUnits.h"
#include "tPowerAlarmEval.h"
#include "tRulePreview.h"

namespace {

// A bucket of one port whose readings were lo..hi with the given mean (voltage and power follow).
tTrendBucket bucket(uint8_t port, uint16_t clo, uint16_t chi, float cmean, uint16_t v = 9000) {
  tTrendBucket b;
  b.port = port;
  b.n = 20;
  b.cmin = clo, b.cmax = chi, b.cmean = cmean;
  b.vmin = b.vmax = v, b.vmean = v;
  b.pmin = uint32_t{clo} * v, b.pmax = uint32_t{chi} * v, b.pmean = cmean * v;
  return b;
}
tTrendBucket voltageBucket(uint8_t port, uint16_t v) {
  return bucket(port, 800, 800, 800, v);
}

std::array<tpowalarm, 16> settings() {
  std::array<tpowalarm, 16> s{};
  s[0].alarm_power_Current_v = 100;  // 100 mA +-10 %: in band 737.3 .. 901.1 counts
  s[0].alarm_power_Current = 10;
  s[1].alarm_power_Voltage_v = 50;  // 50 V +-10 %: in band 7712.1 .. 9425.9 counts
  s[1].alarm_power_Voltage = 10;
  s[2].alarm_power_Power_v = 40;  // 40 W +-20 %: 800 x 9000 counts (about 5.1 W) is far below
  s[2].alarm_power_Power = 20;
  s[4].alarm_power_Current_v = 1;  // port 5: only a 16-port chassis has it
  s[4].alarm_power_Current = 10;
  return s;
}

// Minutes 0..10 of a small fixed history, minutes 5..9 missing.
std::vector<tTrendRow> history() {
  std::vector<tTrendRow> h;
  auto add = [&](int64_t t, std::vector<tTrendBucket> ports) { h.push_back({1, t, std::move(ports)}); };
  add(0, {bucket(1, 819, 819, 819), voltageBucket(2, 0), bucket(3, 800, 800, 800), bucket(5, 800, 800, 800)});
  add(1,
      {bucket(1, 819, 950, 830), voltageBucket(2, 8569), bucket(3, 800, 800, 800)});  // spike: out and back
  add(2, {bucket(1, 819, 819, 819), voltageBucket(2, 8569)});
  add(3, {bucket(1, 950, 960, 955), voltageBucket(2, 8569)});  // out for the whole minute
  add(4, {bucket(1, 950, 960, 955)});
  add(10, {bucket(1, 820, 830, 825)});  // back in after the gap
  return h;
}

TEST(RulePreview, CountsOfAFixedHistoryByHand) {
  const auto h = history();
  const tRulePreview p = previewRule(settings(), 1, h);
  EXPECT_EQ(p.minutes, 6);
  // Port 1 current: raised in minute 1 and cleared in it (spike), raised in minute 3, cleared in 10.
  EXPECT_EQ(p.counts[0][tRulePreview::Current].raised, 2);
  EXPECT_EQ(p.counts[0][tRulePreview::Current].cleared, 2);
  EXPECT_EQ(p.counts[0][tRulePreview::Voltage].rows(), 0);  // tolerance 0: not checked
  // Port 2 voltage: 0 V (port off) is below the band, back in the next minute.
  EXPECT_EQ(p.counts[1][tRulePreview::Voltage].raised, 1);
  EXPECT_EQ(p.counts[1][tRulePreview::Voltage].cleared, 1);
  // Port 3 power: low from the first minute and never back.
  EXPECT_EQ(p.counts[2][tRulePreview::Power].raised, 1);
  EXPECT_EQ(p.counts[2][tRulePreview::Power].cleared, 0);
  // Port 5 current (1 mA +-10 %) is out, and counted on a 16-port chassis.
  EXPECT_EQ(p.counts[4][tRulePreview::Current].raised, 1);
  EXPECT_EQ(p.total(), 8);
  EXPECT_EQ(p.busiestPort(), 1);
}

TEST(RulePreview, PortsBeyondThePortTypeAreNotReplayed) {
  const auto h = history();
  const tRulePreview p = previewRule(settings(), 3, h);  // four ports
  EXPECT_EQ(p.counts[4][tRulePreview::Current].rows(), 0);
  EXPECT_EQ(p.total(), 7);
}

TEST(RulePreview, NoHistoryNoRows) {
  const tRulePreview p = previewRule(settings(), 1, {});
  EXPECT_EQ(p.total(), 0);
  EXPECT_EQ(p.busiestPort(), 0);
}

// Minutes holding one reading each are replayed exactly as the live evaluation sees those blocks.
TEST(RulePreview, AgreesWithTheLiveEvaluationOnSingleReadings) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> current(600, 1000), voltage(7000, 10000);
  auto s = settings();
  for (auto& port : s) {
    port.alarm_power_Current_v = 100, port.alarm_power_Current = 12;
    port.alarm_power_Voltage_v = 50, port.alarm_power_Voltage = 8;
    port.alarm_power_Power_v = 5, port.alarm_power_Power = 15;
  }
  tboxpowalarm live{};
  live.fpowalarms = s;
  for (size_t i = 0; i < 16; ++i) deriveLimits(live.fpowalarms[i], live.fpowalarmsx[i]);
  int liveRows = 0;
  std::vector<tTrendRow> minutes;
  for (int t = 0; t < 300; ++t) {
    MSG_EOC_CURRENT_VOLTAGE_t block{};
    tTrendRow row{1, t, {}};
    for (size_t i = 0; i < 16; ++i) {
      block.Port_Current[i] = static_cast<uint16_t>(current(rng));
      block.Port_Voltage[i] = static_cast<uint16_t>(voltage(rng));
      tTrendBucket b;
      b.port = static_cast<uint8_t>(i + 1);
      b.n = 1;
      b.cmin = b.cmax = block.Port_Current[i], b.cmean = block.Port_Current[i];
      b.vmin = b.vmax = block.Port_Voltage[i], b.vmean = block.Port_Voltage[i];
      b.pmin = b.pmax = uint32_t{block.Port_Current[i]} * block.Port_Voltage[i];
      b.pmean = static_cast<float>(b.pmin);
      row.ports.push_back(b);
    }
    minutes.push_back(row);
    evalPowerAlarm(
        live, block, 1,
        [&](tenvettype, int64_t, int32_t) {
          ++liveRows;
          return true;
        },
        [](uint16_t, int32_t) {});
  }
  ASSERT_GT(liveRows, 50);
  EXPECT_EQ(previewRule(s, 1, minutes).total(), liveRows);
}

}  // namespace
