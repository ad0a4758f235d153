// Heap held by the power-alarm rules of a full fleet (65,535 chassis), built into the rule cache as
// the scale client builds them: the rows the rule editor walks for each chassis' port type.
// "same" gives every chassis of a port type the same settings (the best case for sharing tables);
// "distinct" gives every chassis its own nominal current (the worst case). The heap figure is the
// allocator's bytes in use after the build less those before (glibc mallinfo2: arenas and blocks
// mapped on their own), so it counts the entries, their tables and the cache's index, and nothing
// else; the time is the build's.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "FleetRules.h"
#include "PowerUnits.h"
#include "ProcessFigures.h"
#include "tRuleCache.h"

namespace {

constexpr int kDevices = 65535;

void buildRules(tRuleCache& cache, bool distinct) {
  for (int id = 1; id <= kDevices; ++id) {
    const std::array<tpowalarm, 16> settings = fleetRuleSettings(id, distinct);
    pboxpowalarms r = cache.insertrule();
    r->devid = id;
    r->fpowalarms = settings;
    r->fpowalarmsx = deriveLimits(settings);
  }
  benchmark::DoNotOptimize(cache.getrule(kDevices));  // builds the index by devid, as binding does
}

void BM_RulesOfAFullFleet(benchmark::State& state) {
  const bool distinct = state.range(0) != 0;
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    auto cache = std::make_unique<tRuleCache>();
    buildRules(*cache, distinct);
    state.PauseTiming();
    bytes = static_cast<double>(heapInUse() - before);
    cache.reset();
    state.ResumeTiming();
  }
  state.counters["heap_MiB"] = bytes / (1024.0 * 1024.0);
  state.counters["bytes_per_rule"] = bytes / kDevices;
  state.SetLabel(distinct ? "distinct" : "same");
}

}  // namespace

BENCHMARK(BM_RulesOfAFullFleet)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
