// Opening a day of 50,000 events in the log viewer (query, list and the first
// painted page), next to the bare database read of the same rows as baseline;
// and deleting 2,000 selected rows of that day, next to one statement and one
// list removal per row as baseline.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateEdit>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "MessageBox.h"
#include "TFrmLog.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tLogModel.h"
#include "tPassword.h"

namespace {
constexpr int64_t kRowsPerDay = 50000;

struct tLogDay {
  QTemporaryDir dir;
  std::unique_ptr<tApp> app;
  tLogDay() {
    setPasswordCostForTesting(true);
    // The temporary directory is declared before app, so it is destroyed after it and the database
    // files stay in place for as long as the app is open.
    app = std::make_unique<tApp>(dir.path().toStdString());
    // 50,000 rows on 2026-03-05 (1.728 s apart, all kinds), 1,000 on the day before and after.
    app->db().execsql(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<?1) "
        "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) "
        "SELECT x, '10.0.' || (x % 8) || '.1', x * 1000, x % 16, x % 28, x % 2, "
        "datetime(julianday('2026-03-05') + (x - 1) * 1.728 / 86400.0) FROM c",
        {kRowsPerDay});
    // Rows on the neighbouring days get ids above the day's 1..50,000. Character 9 of the date is
    // '4' or '6', so i = 1 gives 50,002 for the day before and 50,003 for the day after, and i =
    // 1000 gives 52,000 and 52,001. None of them may come back from a query for 5 March.
    for (int64_t i = 1; i <= 1000; ++i)
      for (const char* day : {"2026-03-04 12:00:00", "2026-03-06 12:00:00"})
        app->db().execsql(
            "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,'x',0,0,1,0,?2)",
            {kRowsPerDay + i * 2 + (day[9] == '6'), std::string(day)});
  }
};

// The function-local static builds the database once, on first use, and every benchmark shares it.
// The delete benchmarks put their rows back through refillAndSelect.
tLogDay& logDay() {
  static tLogDay d;
  return d;
}

void BM_DbReadOfTheDay(benchmark::State& state) {
  tApp& app = *logDay().app;
  for (auto _ : state) {
    tsyslogs logs;
    // The last row of the day, x = 50,000, lies 49,999 × 1.728 = 86,398.272 s after midnight,
    // inside the day. The count check therefore expects exactly kRowsPerDay.
    app.db().getlogbytime("", logs, {2026, 3, 5, 0, 0, 0}, {2026, 3, 6, 0, 0, 0});
    if (logs.size() != kRowsPerDay) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(logs.data());
  }
}
BENCHMARK(BM_DbReadOfTheDay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LogViewerOpensTheDay(benchmark::State& state) {
  TFrmLog dlg(*logDay().app);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  dlg.show();
  for (auto _ : state) {
    dlg.query();
    // The first page as the operator sees it: layout and paint of the visible rows.
    const QPixmap page = dlg.view()->viewport()->grab();
    benchmark::DoNotOptimize(page.cacheKey());
    if (dlg.model()->rowCount() != kRowsPerDay) state.SkipWithError("wrong row count");
  }
}
BENCHMARK(BM_LogViewerOpensTheDay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LogViewerScrollsAPage(benchmark::State& state) {
  TFrmLog dlg(*logDay().app);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  dlg.show();
  dlg.query();
  int row = 0;
  for (auto _ : state) {
    // Because 997 and 50,000 share no factor, the row steps 997, 1994, … and reach every row
    // before repeating, so no two nearby iterations scroll to the same page.
    row = (row + 997) % kRowsPerDay;
    dlg.view()->scrollTo(dlg.model()->index(row, 0));
    const QPixmap page = dlg.view()->viewport()->grab();
    benchmark::DoNotOptimize(page.cacheKey());
  }
}
BENCHMARK(BM_LogViewerScrollsAPage)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// 50,000 / 25 = 2,000, and the refill's ids 1, 26, …, 49,976 are the same 2,000.
constexpr int kDeletedRows = 2000;  // every 25th row of the day

// Puts the deleted rows back and lists the day again with them selected (not timed).
void refillAndSelect(TFrmLog& dlg, tApp& app) {
  // INSERT OR IGNORE leaves rows that are still present alone. The refill therefore works on the
  // first iteration and after either delete benchmark.
  app.db().execsql(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+25 FROM c WHERE x+25<=?1) "
      "INSERT OR IGNORE INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) "
      "SELECT x, '10.0.' || (x % 8) || '.1', x * 1000, x % 16, x % 28, x % 2, "
      "datetime(julianday('2026-03-05') + (x - 1) * 1.728 / 86400.0) FROM c",
      {kRowsPerDay});
  dlg.query();
  QItemSelection sel;
  for (int r = 0; r < kRowsPerDay; r += 25) sel.select(dlg.model()->index(r, 0), dlg.model()->index(r, 3));
  // ClearAndSelect replaces whatever selection the previous query left behind.
  dlg.view()->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

void BM_DeleteRowsOneByOne(benchmark::State& state) {
  tApp& app = *logDay().app;
  TFrmLog dlg(app);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  dlg.show();
  for (auto _ : state) {
    state.PauseTiming();
    refillAndSelect(dlg, app);
    std::vector<int> rows;
    for (const QModelIndex& i : dlg.view()->selectionModel()->selectedRows()) rows.push_back(i.row());
    // Rows are removed from the highest down, so removing one never shifts the index of a row
    // still to be removed.
    std::sort(rows.rbegin(), rows.rend());
    state.ResumeTiming();
    for (int row : rows) {
      // The id is read from the model before removeLog drops that row.
      app.db().execsql("delete  FROM SysLOG where id=?1", {int64_t{dlg.model()->log(row).fId}});
      dlg.model()->removeLog(row);
    }
    if (dlg.model()->rowCount() != kRowsPerDay - kDeletedRows) state.SkipWithError("wrong row count");
  }
}
BENCHMARK(BM_DeleteRowsOneByOne)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DeleteRowsInOneTransaction(benchmark::State& state) {
  tApp& app = *logDay().app;
  // The hook returns true for any message and is cleared after the loop, so it does not reach the
  // benchmarks that run later.
  setMessageHook([](const QString&, bool) { return true; });
  TFrmLog dlg(app);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  dlg.show();
  for (auto _ : state) {
    state.PauseTiming();
    refillAndSelect(dlg, app);
    state.ResumeTiming();
    dlg.deleteSelected();
    if (dlg.model()->rowCount() != kRowsPerDay - kDeletedRows) state.SkipWithError("wrong row count");
  }
  setMessageHook({});
}
BENCHMARK(BM_DeleteRowsInOneTransaction)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets the dialogs run without a display, and a platform set by the
  // caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
