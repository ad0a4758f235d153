// The readings history at the protocol's limit of 65,535 chassis (9.5 PoC ports each on average).
// Each measured case has its baseline in the same run:
//   BM_FoldFleet                one 3-second period of the whole fleet folded; per fold = time / 65,535
//   BM_WriteHour vs BM_RollUpHour, BM_RollUpMinuteShare
//                               writing the hour's 60 minutes of every chassis (what the recorder does in
//                               an hour) against rolling that hour up from the stored minutes into its
//                               hour rows, whole (as at stop) and the share of one minute's flush
//                               (kRollUpSlicesPerFlush slices); both wall ("real") and CPU time reported
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TrendBenchSupport.h"
#include "WireRecords.h"
#include "tTrendAccumulator.h"
#include "tTrendDb.h"
#include "tTrendRecorder.h"

namespace {
namespace fs = std::filesystem;
constexpr int kDevices = 65535;
constexpr int64_t kHour = (1800000000 / 3600) * 60;  // a fixed hour's first minute

fs::path scratch(const char* name) {
  return benchScratch("tarvelion-bench-trend-fleet", name);
}

// 13 of 24 chassis have 4 ports, the others 16: 9.5 on average.
int portsOf(int devid) {
  return devid % 24 < 13 ? 4 : 16;
}

void BM_FoldFleet(benchmark::State& state) {
  tTrendRecorder rec(scratch("fold.dat"), {}, [](const std::string&) {});
  std::mt19937 rng(1);
  std::vector<MSG_EOC_CURRENT_VOLTAGE_t> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(benchReadings(rng));
  for (auto _ : state)
    for (int d = 1; d <= kDevices; ++d)
      rec.fold(d, portsOf(d), blocks[static_cast<size_t>(d) % blocks.size()], kHour * 60 + 1);
  state.SetItemsProcessed(state.iterations() * kDevices);
}

// One minute of every chassis, 20 readings a port.
std::vector<tTrendRow> minuteRows(std::mt19937& rng) {
  std::vector<tTrendRow> rows;
  rows.reserve(kDevices);
  for (int d = 1; d <= kDevices; ++d) {
    tTrendRow row{d, 0, {}};
    const auto r = benchReadings(rng);
    for (int p = 1; p <= portsOf(d); ++p) {
      tTrendAccumulator acc;
      for (int i = 0; i < 20; ++i)
        acc.add(static_cast<uint16_t>(r.Port_Current[static_cast<size_t>(p - 1)] + rng() % 9),
                r.Port_Voltage[static_cast<size_t>(p - 1)]);
      row.ports.push_back(acc.bucket(static_cast<uint8_t>(p)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void writeHour(const fs::path& file) {
  static const std::vector<tTrendRow> base = [] {
    std::mt19937 rng(2);
    return minuteRows(rng);
  }();
  tTrendDb db(file.string());
  std::vector<tTrendRow> rows = base;
  for (int64_t m = 0; m < 60; ++m) {
    for (tTrendRow& r : rows) r.t = kHour + m;
    db.write(rows, {}, 0, 0);  // one transaction a minute, as the recorder writes
  }
}

void BM_WriteHour(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = scratch("write-hour.dat");
    state.ResumeTiming();
    writeHour(file);
  }
  state.counters["rows"] = 60.0 * kDevices;
}

const fs::path& storedHour() {
  static const fs::path file = [] {
    const fs::path p = scratch("rollup-hour.dat");
    writeHour(p);
    return p;
  }();
  return file;
}

void BM_RollUpHour(benchmark::State& state) {
  tTrendDb db(storedHour().string());
  size_t rows = 0;
  for (auto _ : state) rows = db.rollUpHour(kHour);
  state.counters["hour_rows"] = static_cast<double>(rows);
}
void BM_RollUpMinuteShare(benchmark::State& state) {
  tTrendDb db(storedHour().string());
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    std::optional<int64_t> from = tTrendDb::kFirstDevice;
    for (int i = 0; i < tTrendRecorder::kRollUpSlicesPerFlush && from; ++i)
      from = db.rollUpSlice(kHour, *from, tTrendDb::kRollUpSlice, &rows);
  }
  state.counters["hour_rows"] = static_cast<double>(rows);
}
}  // namespace

BENCHMARK(BM_FoldFleet)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteHour)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RollUpHour)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_RollUpMinuteShare)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
