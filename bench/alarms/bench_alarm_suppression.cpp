// The worst flood the alarms take at once: every chassis of the largest fleet
// (65,535) lost, then the server link goes down and every lost row is
// suppressed under the link's; and the link's return, when all of them come
// back as new rows. The rows are set up outside the measured time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "CountingAlarmView.h"
#include "tActiveAlarms.h"

namespace {

constexpr uint64_t kChassis = 65535;

using time_point = std::chrono::system_clock::time_point;

// Rows seen by a view, the way the console's list follows them (counted, not drawn).
struct tFleet {
  time_point now = time_point{} + std::chrono::hours(1000);
  tActiveAlarms alarms{[this] { return now; }};
  tCountingAlarmView view;
  tFleet() {
    alarms.addObserver(&view);
    for (uint64_t d = 1; d <= kChassis; ++d) {
      const tAlarmSubject subject{"EOC16-" + std::to_string(d),
                                  "10.0." + std::to_string(d / 256) + "." + std::to_string(d % 256)};
      alarms.setConditions(d, tAlarmCause::DeviceLost, subject,
                           {{{d, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
    }
  }
  void link(bool down) { alarms.setServerLink(down, {"", "10.0.0.1"}, down ? "Server Offline" : ""); }
};

void BM_LinkDownSuppressesAllLost(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fleet = std::make_unique<tFleet>();
    state.ResumeTiming();
    fleet->link(true);
    benchmark::DoNotOptimize(fleet->alarms.stateCount(tAlarmState::Suppressed));
    state.PauseTiming();
    if (fleet->alarms.stateCount(tAlarmState::Suppressed) != kChassis)
      state.SkipWithError("not all suppressed");
    fleet.reset();
    state.ResumeTiming();
  }
}

void BM_LinkUpBringsAllBack(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fleet = std::make_unique<tFleet>();
    fleet->link(true);
    state.ResumeTiming();
    fleet->link(false);
    benchmark::DoNotOptimize(fleet->alarms.stateCount(tAlarmState::Unacknowledged));
    state.PauseTiming();
    if (fleet->alarms.stateCount(tAlarmState::Unacknowledged) != kChassis)
      state.SkipWithError("not all back");
    fleet.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_LinkDownSuppressesAllLost)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LinkUpBringsAllBack)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
