// The alarm report over 30 days of a 2,000,000-row event log (built once into a scratch folder),
// next to two baselines on the same database in the same run: counting the period's rows by the
// time index, and the log viewer's query of one of its days.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "tAlarmReport.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tClientDb.h"
#include "tPassword.h"

namespace {

constexpr int64_t kRows = 2000000;
constexpr int64_t kDays = 30;
constexpr int64_t kAcks = 3000;
const tDateTime kFrom{2026, 1, 1, 0, 0, 0};
const tDateTime kTo{2026, 1, 31, 0, 0, 0};

// 2,000 chassis over 30 days, 1.296 s apart. Every eighth row of a chassis is of one kind: link
// faults and restores of two chassis kinds, power alarms and their clears, chassis lost and back;
// about half of all rows are alarms. Then acknowledgements spread over the month, as the alarm
// handling words them.
void fill(tClientDb& db) {
  db.execsql(
      "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM c WHERE x+1<?1), "
      "r(x, secs, kind) AS (SELECT x, x * (?2 * 86400.0 / ?1), x % 8 FROM c) "
      "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) "
      "SELECT x + 1, '10.0.' || ((x / 8) % 2000 / 250) || '.' || ((x / 8) % 250), "
      "CASE WHEN kind IN (4, 5) THEN 300000000 + x % 1000 ELSE 1 + (x / 3) % 4 END, (x / 5) % 5 + 1, "
      "CASE kind WHEN 0 THEN 17 WHEN 1 THEN 17 WHEN 2 THEN 18 WHEN 3 THEN 18 WHEN 4 THEN 22 WHEN 5 THEN 25 "
      "WHEN 6 THEN 1 ELSE 2 END, "
      "CASE WHEN kind IN (1, 3) THEN 1 ELSE 0 END, "
      "CASE WHEN CAST(secs AS INTEGER) % 86400 = 0 THEN date('2026-01-01', '+' || CAST(secs / 86400 AS "
      "INTEGER) "
      "|| ' days') ELSE datetime(julianday('2026-01-01') + CAST(secs AS INTEGER) / 86400.0) END FROM r",
      {kRows, kDays});
  db.execsql(
      "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x+1 FROM c WHERE x+1<?1) "
      "INSERT INTO SysAudit(ftime,fuser,faction,fobject,fdetails) "
      "SELECT datetime(julianday('2026-01-01') + CAST(x * (?2 * 86400.0 / ?1) + 30 AS INTEGER) / 86400.0), "
      "'op', 'Acknowledge', 'c (10.0.' || (x % 8) || '.' || (x % 250) || ')', "
      "'c (10.0.' || (x % 8) || '.' || (x % 250) || '): C-LINK 1~4 no signal' FROM c",
      {kAcks, kDays});
}

struct tMonthLog {
  std::filesystem::path dir;
  std::unique_ptr<tApp> app;
  tMonthLog() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-report-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    setPasswordCostForTesting(true);
    app = std::make_unique<tApp>(dir);
    fill(app->db());
  }
  ~tMonthLog() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

tMonthLog& monthLog() {
  static tMonthLog log;
  return log;
}

void BM_BuildFixture(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(monthLog().app->db().getcountbytable("SysLOG"));
  state.counters["rows"] = static_cast<double>(monthLog().app->db().getcountbytable("SysLOG"));
}

// Baseline: how many rows the period holds, counted through the time index.
void BM_CountThePeriod(benchmark::State& state) {
  tClientDb& db = monthLog().app->db();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = db.query("select count(*) as n FROM SysLOG where ftime >= ?1 and ftime < ?2",
                    {kFrom.text(), kTo.text()})
               .fieldAsInteger("n");
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// Baseline: the log viewer's query of one day of the period.
void BM_ViewerDay(benchmark::State& state) {
  tClientDb& db = monthLog().app->db();
  size_t rows = 0;
  for (auto _ : state) {
    tsyslogs logs;
    db.getlogbytime("", logs, {2026, 1, 15, 0, 0, 0}, {2026, 1, 15, 23, 59, 59});
    rows = logs.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// Baseline: the report's own statement over the period, each row's columns read, nothing else done.
void BM_ReadThePeriodsRows(benchmark::State& state) {
  tClientDb& db = monthLog().app->db();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    int64_t sum = 0;
    db.scan(
        "select fip, faddr, fport, fevent, flevel, ftime from SysLOG where ftime >= ?1 and ftime < ?2 "
        "order by ftime, Id",
        {kFrom.text(), kTo.text()}, [&](const tDbRow& row) {
          ++rows;
          sum += static_cast<int64_t>(row.text(0).size()) + row.integer(1) + row.integer(2) + row.integer(3) +
                 row.integer(4) + static_cast<int64_t>(row.text(5).size());
        });
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_AlarmReport30Days(benchmark::State& state) {
  tClientDb& db = monthLog().app->db();
  tAlarmReportResult r;
  for (auto _ : state) {
    r = tAlarmReport::compute(db, kFrom, kTo);
    benchmark::DoNotOptimize(r.alarms);
  }
  state.counters["alarms"] = static_cast<double>(r.alarms);
  state.counters["acknowledged"] = static_cast<double>(r.acknowledged);
  state.counters["sources"] = static_cast<double>(r.topSources.size());
}

}  // namespace

BENCHMARK(BM_BuildFixture)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountThePeriod)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerDay)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadThePeriodsRows)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlarmReport30Days)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
