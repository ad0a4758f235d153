// Cost of evaluating one reading block against a 16-port rule with every check on,
// next to the 64-byte comparison every block goes through first.
#include <benchmark/benchmark.h>

#include <cstring>

#include "PowerUnits.h"
#include "tPowerAlarmEval.h"

namespace {

tboxpowalarm fullRule() {
  tboxpowalarm rule;
  for (int i = 0; i < 16; ++i) {
    rule.fpowalarms[i] = {20, 10, 20, 120, 48, 5.8};
    deriveLimits(rule.fpowalarms[i], rule.fpowalarmsx[i]);
  }
  return rule;
}

MSG_EOC_CURRENT_VOLTAGE_t inBand() {
  MSG_EOC_CURRENT_VOLTAGE_t b;
  b.Port_Current.fill(983);   // 120 mA
  b.Port_Voltage.fill(8226);  // 48 V
  return b;
}

const tPowerRowWriter kWriter = [](tenvettype, int64_t faddr, int32_t) {
  benchmark::DoNotOptimize(faddr);
  return true;
};
const tPowerPoster kPoster = [](uint16_t code, int32_t) { benchmark::DoNotOptimize(code); };

// Baseline: the byte comparison of a block with the stored one.
void BM_CompareBlock(benchmark::State& state) {
  uint8_t stored[64];
  uint8_t received[64];
  std::memset(stored, 0x11, sizeof stored);
  std::memset(received, 0x11, sizeof received);
  received[63] = 0x12;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stored);
    benchmark::DoNotOptimize(received);
    benchmark::DoNotOptimize(std::memcmp(stored, received, 64));
  }
}

// The usual case: every port in band, no transition.
void BM_EvaluateSteady(benchmark::State& state) {
  tboxpowalarm rule = fullRule();
  MSG_EOC_CURRENT_VOLTAGE_t block = inBand();
  for (auto _ : state) {
    benchmark::DoNotOptimize(block);
    evalPowerAlarm(rule, block, 1, kWriter, kPoster);
    benchmark::ClobberMemory();
  }
}

// Worst case: every check of every port changes state on every block (row writer and poster are no-ops).
void BM_EvaluateAllTransitions(benchmark::State& state) {
  tboxpowalarm rule = fullRule();
  MSG_EOC_CURRENT_VOLTAGE_t blocks[2] = {inBand(), {}};
  blocks[1].Port_Current.fill(3000);
  blocks[1].Port_Voltage.fill(20000);
  size_t k = 0;
  for (auto _ : state) {
    evalPowerAlarm(rule, blocks[++k & 1], 1, kWriter, kPoster);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_CompareBlock)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EvaluateSteady)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EvaluateAllTransitions)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
