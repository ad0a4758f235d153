// Event log on a full-size table: addlog rate, a one-day query and the size guard, each next to
// a baseline measured in the same run on the same database.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "EventKinds.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tPassword.h"
#include "tobjBoxMen.h"

namespace {

constexpr int64_t kRows = 2000000;
constexpr int64_t kRowsPerDay = 50000;  // 40 days

// Rows 1..rows in one statement, hence one transaction: row x falls on day (x-1)/kRowsPerDay, 1.728 s apart.
void fillLog(tApp& app, int64_t rows) {
  app.db().execsql(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<?1) "
      "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) "
      "SELECT x, '10.0.' || (x % 8) || '.1', x, x % 16, 22, 0, "
      "CASE WHEN (x-1) % ?2 = 0 THEN date('2026-01-01', '+' || ((x-1) / ?2) || ' days') "
      "ELSE datetime(julianday('2026-01-01') + (x-1) / ?2 + ((x-1) % ?2) * 1.728 / 86400.0) END FROM c",
      {rows, kRowsPerDay});
}

// An application in a folder of its own, removed afterwards.
struct tScratchApp {
  std::filesystem::path dir;
  std::unique_ptr<tApp> app;

  tScratchApp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    setPasswordCostForTesting(true);
    app = std::make_unique<tApp>(dir);
  }
  ~tScratchApp() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// One application over a log of kRows rows, built once for all benchmarks.
struct tFullLog : tScratchApp {
  int64_t nextPlainId = 100000000;
  tFullLog() { fillLog(*app, kRows); }
};

tFullLog& fullLog() {
  static tFullLog log;
  return log;
}

void BM_BuildFixture(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fullLog().app->logRowCount());
  state.counters["rows"] = static_cast<double>(fullLog().app->logRowCount());
}

void BM_Addlog(benchmark::State& state) {
  tApp& app = *fullLog().app;
  int64_t n = 0;
  for (auto _ : state) app.addlog("10.0.0.7", ++n, 3, entpow_c, 0);
  state.SetItemsProcessed(state.iterations());
}

// A burst of event rows written in one transaction (Ids max+1.. in order, each row its own time).
void BM_AddlogsBurst(benchmark::State& state) {
  tApp& app = *fullLog().app;
  std::vector<tLogRow> burst(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < burst.size(); ++i) {
    burst[i] = {"10.0.0.7", static_cast<int64_t>(i), 3, entpow_c, 0, tDateTime::now()};
  }
  for (auto _ : state) app.addlogs(burst);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Baseline: the same row with an Id already known, no max(Id) lookup, no lock.
void BM_PlainInsertKnownId(benchmark::State& state) {
  tFullLog& log = fullLog();
  const std::string ftime = tDateTime::now().text();
  for (auto _ : state) {
    log.app->db().execsql(
        "INSERT INTO SysLOG( Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,?2,?3,?4,?5,?6,?7)",
        {++log.nextPlainId, std::string("10.0.0.7"), int64_t{1}, int64_t{3}, int64_t{22}, int64_t{0}, ftime});
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetlogbytimeOneDay(benchmark::State& state) {
  tClientDb& db = fullLog().app->db();
  const tDateTime day{2026, 1, 20, 0, 0, 0};
  const tDateTime end{2026, 1, 20, 23, 59, 59};
  size_t rows = 0;
  for (auto _ : state) {
    tsyslogs logs;
    db.getlogbytime("", logs, day, end);
    rows = logs.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// Baseline: the same day's range read through the index, only the Ids, no records built.
void BM_IdsOfOneDay(benchmark::State& state) {
  tClientDb& db = fullLog().app->db();
  size_t rows = 0;
  for (auto _ : state) {
    rows = db.query("select Id FROM SysLOG where ftime >= ?1 and ftime <=?2",
                    {std::string("2026-01-20"), std::string("2026-01-20 23:59:59")})
               .count();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The size guard on a log one row past its limit, down to the rows it keeps: the whole run, and the
// longest slice, which is the longest the other threads' event rows wait for the write lock. The
// baseline, BM_SizeGuardOneStatement, removes the same rows in one statement.
void sizeGuard(benchmark::State& state, const tLogTrimOptions& base) {
  using Clock = std::chrono::steady_clock;
  Clock::duration longest{};
  int64_t slices = 0;
  for (auto _ : state) {
    tScratchApp scratch;
    fillLog(*scratch.app, kRows + 1);
    tLogTrimOptions o = base;
    Clock::time_point sliceStart;
    slices = 0;
    o.onSlice = [&](int64_t) {
      const Clock::time_point now = Clock::now();
      if (slices++ > 0) longest = std::max(longest, now - sliceStart);
      sliceStart = now;
    };
    const Clock::time_point began = Clock::now();
    scratch.app->db().log().keepNewest(tobjBoxMen::kLogRowsKept, o);
    const Clock::time_point done = Clock::now();
    longest = std::max(longest, done - sliceStart);
    state.SetIterationTime(std::chrono::duration<double>(done - began).count());
  }
  state.counters["longest_slice_ms"] = std::chrono::duration<double, std::milli>(longest).count();
  state.counters["slices"] = static_cast<double>(slices);
}

void BM_SizeGuard(benchmark::State& state) {
  sizeGuard(state, {});
}

void BM_SizeGuardOneStatement(benchmark::State& state) {
  tLogTrimOptions whole;
  whole.firstSlice = whole.maxSlice = kRows;
  sizeGuard(state, whole);
}

}  // namespace

BENCHMARK(BM_SizeGuardOneStatement)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeGuard)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFixture)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInsertKnownId)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Addlog)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddlogsBurst)
    ->Arg(16)
    ->Arg(256)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdsOfOneDay)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetlogbytimeOneDay)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
