// The Active Alarms page under the worst flood: 65,535 chassis lost, then the
// server link drops and every lost row folds under the link's row, then the
// link returns and all of them come back. Measured through the page as the
// window has it (model, folding proxy sorted newest first, table view shown,
// offscreen), each step until the view has laid itself out again; the model
// alone with a counting observer is the baseline in the same run. Also one
// filter keystroke over the 65,535 rows shown (BM_FilterKeystroke times two: one
// that narrows, one that clears). Rows are set up outside the measured time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <chrono>
#include <memory>
#include <string>

#include "CountingAlarmView.h"
#include "tActiveAlarmPage.h"
#include "tActiveAlarms.h"

namespace {

constexpr uint64_t kChassis = 65535;

using time_point = std::chrono::system_clock::time_point;

struct tFleet {
  time_point now = time_point{} + std::chrono::hours(1000);
  tActiveAlarms alarms{[this] { return now; }};
  tCountingAlarmView counting;
  std::unique_ptr<tActiveAlarmPage> page;

  explicit tFleet(bool withPage) {
    if (withPage) {
      page = std::make_unique<tActiveAlarmPage>(alarms);
      page->resize(1170, 300);
      page->show();
    } else {
      alarms.addObserver(&counting);
    }
    for (uint64_t d = 1; d <= kChassis; ++d) {
      const tAlarmSubject subject{"EOC16-" + std::to_string(d),
                                  "10.0." + std::to_string(d / 256) + "." + std::to_string(d % 256)};
      alarms.setConditions(d, tAlarmCause::DeviceLost, subject,
                           {{{d, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
      if (d % 4096 == 0) now += std::chrono::seconds(1);
    }
    settle();
  }
  ~tFleet() {
    if (!page) alarms.removeObserver(&counting);
  }
  void link(bool down) {
    alarms.setServerLink(down, {"", "10.0.0.1"}, down ? "Server Offline" : "");
    settle();
  }
  void settle() {
    QCoreApplication::processEvents();  // the pending range, then layout and paint
    QCoreApplication::processEvents();
  }
  int shown() const { return page ? page->shownRows() : 0; }
};

// Arg 0: the model alone (baseline); 1: through the page.
void BM_LinkDown(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fleet = std::make_unique<tFleet>(state.range(0) == 1);
    state.ResumeTiming();
    fleet->link(true);
    state.PauseTiming();
    if (fleet->alarms.stateCount(tAlarmState::Suppressed) != kChassis)
      state.SkipWithError("not all suppressed");
    if (fleet->page && fleet->shown() != 1) state.SkipWithError("the page does not show the cause alone");
    fleet.reset();
    state.ResumeTiming();
  }
}

void BM_LinkBack(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fleet = std::make_unique<tFleet>(state.range(0) == 1);
    fleet->link(true);
    state.ResumeTiming();
    fleet->link(false);
    state.PauseTiming();
    if (fleet->page && fleet->shown() != static_cast<int>(kChassis)) state.SkipWithError("rows missing");
    fleet.reset();
    state.ResumeTiming();
  }
}

// One keystroke of the filter over every row shown, then back to no filter (both timed: two keystrokes).
void BM_FilterKeystroke(benchmark::State& state) {
  tFleet fleet(true);
  int i = 0;
  for (auto _ : state) {
    fleet.page->filterBox()->setText(QStringLiteral("EOC16-%1").arg(1000 + (i++ % 64)));
    fleet.settle();
    fleet.page->filterBox()->clear();
    fleet.settle();
  }
  state.counters["rows"] = fleet.shown();
}

// The first keystroke after every row changed (the link came back), a quarter of a second later:
// the rows' search texts are built in slices meanwhile, or at the keystroke what is still missing.
void BM_FilterFirstKeystroke(benchmark::State& state) {
  tFleet fleet(true);
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fleet.page->filterBox()->clear();
    fleet.link(true);
    fleet.link(false);
    // A person types a quarter of a second after the rows came back at the soonest.
    QElapsedTimer typing;
    typing.start();
    while (typing.elapsed() < 250) QCoreApplication::processEvents();
    state.ResumeTiming();
    fleet.page->filterBox()->setText(QStringLiteral("EOC16-%1").arg(1000 + (i++ % 64)));
    fleet.settle();
  }
}

}  // namespace

BENCHMARK(BM_LinkDown)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_LinkBack)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_FilterFirstKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_FilterKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
