// Shelving every alarm of the largest fleet at once: 65,535 chassis each with
// a signal lost, all selected and shelved for an hour; in the same run, as the
// baseline, the same selection acknowledged, and the other ends: all of them
// unshelved by hand, and all of their shelves running out in one check. Then
// what the window adds to a shelve: the 65,535 rows written to AlarmShelf in one
// transaction (as it once was, in the same turn), against the slice the window now writes per turn. The rows are set up outside the measured time, and one observer
// follows every row change as the console's list does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CountingAlarmView.h"
#include "tActiveAlarms.h"
#include "tClientDb.h"
#include "tShelfStore.h"
#include "tShelfWriter.h"

namespace {

constexpr uint64_t kChassis = 65535;

using time_point = std::chrono::system_clock::time_point;

std::string addressOf(uint64_t d) {
  return "10.0." + std::to_string(d / 256) + "." + std::to_string(d % 256);
}

struct tFleet {
  time_point now = time_point{} + std::chrono::hours(1000);
  tActiveAlarms alarms{[this] { return now; }};
  tCountingAlarmView view;
  std::vector<uint64_t> ids;
  tFleet() {
    alarms.addObserver(&view);
    ids.reserve(kChassis);
    for (uint64_t d = 1; d <= kChassis; ++d) {
      alarms.setConditions(d, tAlarmCause::StatusEntry, {"EOC16-" + std::to_string(d), addressOf(d)},
                           {{{d, tAlarmCause::StatusEntry, 1, 1}, "Coax 1 no signal"}});
      ids.push_back(alarms.findKey({d, tAlarmCause::StatusEntry, 1, 1})->id);
    }
  }
  void shelveAll() {
    alarms.shelve(ids, "operator", "fibre works on the trunk", now + std::chrono::hours(1));
  }
};

// Runs `measured` on a fresh fleet prepared by `prepare`, and checks the states it leaves.
template <class Prepare, class Measured>
void run(benchmark::State& state, Prepare prepare, Measured measured, tAlarmState want) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fleet = std::make_unique<tFleet>();
    prepare(*fleet);
    state.ResumeTiming();
    measured(*fleet);
    benchmark::DoNotOptimize(fleet->alarms.stateCount(want));
    state.PauseTiming();
    if (fleet->alarms.stateCount(want) != kChassis) state.SkipWithError("not every row in the state wanted");
    fleet.reset();
    state.ResumeTiming();
  }
}

void BM_ShelveAll(benchmark::State& state) {
  run(
      state, [](tFleet&) {}, [](tFleet& f) { f.shelveAll(); }, tAlarmState::Shelved);
}

void BM_AcknowledgeAll_Baseline(benchmark::State& state) {
  run(
      state, [](tFleet&) {},
      [](tFleet& f) { f.alarms.acknowledge(f.ids, "operator", "fibre works on the trunk"); },
      tAlarmState::Acknowledged);
}

void BM_UnshelveAll(benchmark::State& state) {
  run(
      state, [](tFleet& f) { f.shelveAll(); }, [](tFleet& f) { f.alarms.unshelve(f.ids); },
      tAlarmState::Unacknowledged);
}

void BM_AllShelvesRunOut(benchmark::State& state) {
  run(
      state,
      [](tFleet& f) {
        f.shelveAll();
        f.now += std::chrono::hours(1);
      },
      [](tFleet& f) { f.alarms.poll(); }, tAlarmState::Unacknowledged);
}

// Rows stored in one transaction: the whole fleet (argument 65,535), or one slice of the writer.
void BM_StoreShelves(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-bench-shelf-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(tmpl.data());
  std::vector<tShelfRecord> records;
  for (uint64_t d = 1; d <= static_cast<uint64_t>(state.range(0)); ++d)
    records.push_back({addressOf(d), 2, 1, 1, "EOC16-" + std::to_string(d), "Coax 1 no signal", "operator",
                       "fibre works on the trunk", 1'800'003'600, 1'800'000'000});
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(dir / "SysDb.dat");
    auto db = std::make_unique<tClientDb>((dir / "SysDb.dat").string(), [] { return std::string("x"); });
    tShelfStore store(*db);
    state.ResumeTiming();
    if (!store.save(records)) state.SkipWithError("not stored");
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_ShelveAll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AcknowledgeAll_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_UnshelveAll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AllShelvesRunOut)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreShelves)
    ->Arg(kChassis)
    ->Arg(tShelfWriter::kSlice)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
