// Benchmarks of the readings history. Each measured case has its baseline in the same run:
//   BM_Receive/0 vs /1            one 3-second load of 5,000 chassis x 16 ports through the registry's
//                                receive path, history off and on; cost per period / 3 s = share of a core
//   BM_PlainInsert vs BM_Flush   80,000 buckets (5,000 device rows) in one transaction
//   BM_FoldLatency/0 vs /1       single fold() latency (p50, p99, max) with and without a flush running
//   BM_ReadOnly vs BM_Chart      a 30-day (and 24-hour) chart of one port: history read vs read + draw
//   BM_Open                      opening and closing the history file, the fixed part of every read below
//   BM_ReadDay vs BM_Preview     24 h of one 16-port device: read vs read + replay of 16 x 3 checks
//   each of these five also as ...Old: the code and the file layout before finished hours were packed
//                                (TrendOldFormat.h), on the same readings; run with
//                                --benchmark_enable_random_interleaving=true so old and new alternate
//   BM_Size/<packed>/<steady>    bytes of Trend.dat per port-day, old layout (0) against packed (1), for
//                                readings with 8 % noise on every reading (0) and for steady ones (1)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "ByteIO.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "TrendBenchSupport.h"
#include "TrendOldFormat.h"
#include "TrendQuery.h"
#include "TrendSeries.h"
#include "WireRecords.h"
#include "tDbTransaction.h"
#include "tEvent.h"
#include "tLinkHost.h"
#include "tNotifier.h"
#include "tRulePreview.h"
#include "tTrendDb.h"
#include "tTrendMinutes.h"
#include "tTrendPlot.h"
#include "tTrendRecorder.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {
namespace fs = std::filesystem;
constexpr int kDevices = 5000;
constexpr int64_t kNow = (1800000000 / 3600) * 3600 / 60;  // a fixed minute

fs::path scratch(const char* name) {
  return benchScratch("tarvelion-bench-trend", name);
}

// A host like the application's, with or without the history recorder.
class BenchHost : public tLinkHost {
 public:
  explicit BenchHost(tTrendRecorder* rec) : frec(rec) {}
  tLinkSettings linkSettings() const override { return {}; }
  bool active() const override { return true; }
  tEvent& shutdownEvent() override { return fevent; }
  tNotifier& notifier() override { return fnotifier; }
  pboxpowalarms getrule(int32_t) override { return nullptr; }
  void evalpowalarm(tobjBox&) override {}
  void recordreadings(tobjBox& box, const MSG_EOC_CURRENT_VOLTAGE_t& r) override {
    if (frec) frec->fold(box.boxRD().Id, pocPortsOf(box.boxporttype()), r, kNow * 60);
  }
  int64_t logRowCount() override { return 0; }
  void shrinkLog(int64_t) override {}

 private:
  tTrendRecorder* frec;
  tEvent fevent;
  tNotifier fnotifier;
};

// The device list in frames of 1,000 (a frame's length field is 16 bits), as a server sends it.
std::vector<std::vector<uint8_t>> deviceLists() {
  std::vector<std::vector<uint8_t>> frames;
  for (int first = 1; first <= kDevices; first += 1000) {
    const int n = std::min(1000, kDevices - first + 1);
    std::vector<uint8_t> p(2);
    wr16(p, 0, static_cast<uint16_t>(n));
    for (int id = first; id < first + n; ++id) {
      Box_Info_t b;
      b.Id = static_cast<uint16_t>(id);
      b.Version = 0x0F00;  // 16 PoC ports
      b.SubMask = {255, 255, 255, 0, 0, 0};
      auto r = b.bytes();
      p.insert(p.end(), r.begin(), r.end());
    }
    frames.push_back(buildframe(CMD_RES_LIST, p, 0));
  }
  return frames;
}

// Two periods of readings (every device once), alternated so each block differs from the stored one.
std::vector<uint8_t> period(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> s;
  for (int id = 1; id <= kDevices; ++id) {
    const auto f = buildframe(CMD_POC_CURRENT_VOLTAGE, benchReadings(rng).bytes(), static_cast<uint16_t>(id));
    s.insert(s.end(), f.begin(), f.end());
  }
  return s;
}

void BM_Receive(benchmark::State& state) {
  const bool history = state.range(0) != 0;
  tTrendRecorder rec(scratch("receive.dat"), {}, [](const std::string&) {});
  BenchHost host(history ? &rec : nullptr);
  tobjBoxMen men(host);
  for (const auto& f : deviceLists()) men.recvdata(f);
  if (men.count() != kDevices) state.SkipWithError("device list not taken");
  const std::vector<uint8_t> a = period(1), b = period(2);
  bool flip = false;
  for (auto _ : state) {
    const auto& s = flip ? a : b;
    flip = !flip;
    for (size_t off = 0; off < s.size(); off += 5120)
      men.recvdata(std::span(s).subspan(off, std::min<size_t>(5120, s.size() - off)));
  }
  // One iteration is one 3-second period of the whole fleet: its time / 3 s is the share of a core.
}

std::vector<tTrendRow> minuteRows(int devices, int64_t minute, std::mt19937& rng) {
  std::vector<tTrendRow> rows;
  rows.reserve(static_cast<size_t>(devices));
  for (int d = 1; d <= devices; ++d) {
    tTrendRow row{d, minute, {}};
    for (uint8_t p = 1; p <= 16; ++p) {
      tTrendAccumulator acc;
      const auto r = benchReadings(rng);
      for (int i = 0; i < 20; ++i)
        acc.add(static_cast<uint16_t>(r.Port_Current[p - 1] + rng() % 9), r.Port_Voltage[p - 1]);
      row.ports.push_back(acc.bucket(p));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_PlainInsert(benchmark::State& state) {
  tSqliteDb db(scratch("plain.dat").string());
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("PRAGMA synchronous = NORMAL");
  db.exec("CREATE TABLE t (devid INTEGER, t INTEGER, b BLOB)");
  std::mt19937 rng(3);
  const std::string blob(16 * kTrendBucketBytes, 'x');
  int64_t minute = kNow;
  for (auto _ : state) {
    tDbTransaction tx(db);
    for (int d = 1; d <= kDevices; ++d)
      db.exec("INSERT INTO t VALUES (?1, ?2, ?3)", {int64_t{d}, minute, blob});
    tx.commit();
    ++minute;
  }
}

void BM_Flush(benchmark::State& state) {
  tTrendRecorder rec(scratch("flush.dat"), {}, [](const std::string&) {});
  std::mt19937 rng(4);
  int64_t minute = kNow;
  for (auto _ : state) {
    state.PauseTiming();
    for (int d = 1; d <= kDevices; ++d) rec.fold(d, 16, benchReadings(rng), minute * 60 + 1);
    state.ResumeTiming();
    if (!rec.flush(minute + 1)) state.SkipWithError("flush failed");
    ++minute;
  }
  state.counters["buckets"] = kDevices * 16;
}

// Latency of one fold() (the receive thread's only history work) while another thread flushes.
void BM_FoldLatency(benchmark::State& state) {
  const bool flushing = state.range(0) != 0;
  tTrendRecorder rec(scratch("latency.dat"), {}, [](const std::string&) {});
  std::mt19937 rng(5);
  const auto block = benchReadings(rng);
  std::vector<double> us;
  int64_t minute = kNow;
  for (auto _ : state) {
    state.PauseTiming();
    for (int d = 1; d <= kDevices; ++d) rec.fold(d, 16, block, minute * 60 + 1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      if (flushing)
        rec.flush(minute + 1);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
      done = true;
    });
    state.ResumeTiming();
    int d = 0;
    while (!done) {
      const auto t0 = std::chrono::steady_clock::now();
      rec.fold(kDevices + 1 + (d++ % 1000), 16, block, (minute + 1) * 60 + 1);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    state.PauseTiming();
    writer.join();
    ++minute;
    state.ResumeTiming();
  }
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["fold_p50_us"] = us[us.size() / 2];
  state.counters["fold_p99_us"] = us[us.size() * 99 / 100];
  state.counters["fold_max_us"] = us.back();
}

// 30 days of minute rows for two 16-port devices, twice: in the layout before packing (minute rows
// and made-up hour rows) and as the recorder now leaves it (every hour rolled up and packed).
struct tHistoryFiles {
  fs::path old, packed;
};
const tHistoryFiles& historyFiles() {
  static const tHistoryFiles files = [] {
    tHistoryFiles f{scratch("history-old.dat"), scratch("history.dat")};
    tSqliteDb old(f.old.string());
    oldformat::create(old);
    tTrendDb db(f.packed.string());
    std::mt19937 rng(6);
    for (int64_t day = 0; day < 30; ++day) {
      std::vector<tTrendRow> rows, hours;
      for (int64_t m = 0; m < 1440; ++m) {
        auto r = minuteRows(2, kNow - (30 - day) * 1440 + m, rng);
        rows.insert(rows.end(), r.begin(), r.end());
      }
      for (int64_t h = 0; h < 24; ++h) {
        auto r = minuteRows(2, kNow - (30 - day) * 1440 + h * 60, rng);
        hours.insert(hours.end(), r.begin(), r.end());
      }
      oldformat::write(old, rows, hours);
      db.write(rows, {}, 0, 0);
      for (int64_t h = 0; h < 24; ++h) db.rollUpHour(kNow - (30 - day) * 1440 + h * 60);
    }
    return f;
  }();
  return files;
}

// The old code opened its connection as tTrendDb did then.
tSqliteDb openOld() {
  tSqliteDb db(historyFiles().old.string());
  db.exec("PRAGMA busy_timeout = 100");
  oldformat::create(db);
  return db;
}

void BM_ReadOnly(benchmark::State& state) {
  const int64_t minutes = state.range(0);
  for (auto _ : state) {
    tTrendDb db(historyFiles().packed.string());
    benchmark::DoNotOptimize(loadTrend(&db, nullptr, 1, 5, kNow - minutes, kNow).points.size());
  }
}

void BM_ReadOnlyOld(benchmark::State& state) {
  const int64_t minutes = state.range(0);
  for (auto _ : state) {
    tSqliteDb db = openOld();
    benchmark::DoNotOptimize(oldformat::loadTrend(db, 1, 5, kNow - minutes, kNow).points.size());
  }
}

template <class Load>
void chart(benchmark::State& state, Load load) {
  const int64_t minutes = state.range(0);
  tTrendPlot plot;
  plot.resize(900, 320);
  tpowalarm rule{};
  rule.alarm_power_Current_v = 300;
  rule.alarm_power_Current = 20;
  for (auto _ : state) {
    const tTrendSeries s = load(kNow - minutes, kNow);
    tTrendPlotData d;
    d.fromMs = (kNow - minutes) * 60000;
    d.toMs = kNow * 60000;
    d.stepMs = s.stepMinutes * 60000LL;
    d.samples = samplesOf(s, tTrendQuantity::Current);
    d.band = bandOf(rule, tTrendQuantity::Current);
    plot.setData(std::move(d));
    benchmark::DoNotOptimize(plot.grab().width());  // drawn once, as on opening
  }
}

void BM_Chart(benchmark::State& state) {
  chart(state, [](int64_t from, int64_t to) {
    tTrendDb db(historyFiles().packed.string());
    return loadTrend(&db, nullptr, 1, 5, from, to);
  });
}

void BM_ChartOld(benchmark::State& state) {
  chart(state, [](int64_t from, int64_t to) {
    tSqliteDb db = openOld();
    return oldformat::loadTrend(db, 1, 5, from, to);
  });
}

void BM_Open(benchmark::State& state) {
  for (auto _ : state) {
    tTrendDb db(historyFiles().packed.string());
    benchmark::DoNotOptimize(&db);
  }
}
void BM_OpenOld(benchmark::State& state) {
  for (auto _ : state) {
    tSqliteDb db = openOld();
    benchmark::DoNotOptimize(&db);
  }
}

void BM_ReadDay(benchmark::State& state) {
  for (auto _ : state) {
    tTrendDb db(historyFiles().packed.string());
    benchmark::DoNotOptimize(loadMinuteRows(&db, nullptr, 1, kNow - 1440, kNow).size());
  }
}

void BM_ReadDayOld(benchmark::State& state) {
  for (auto _ : state) {
    tSqliteDb db = openOld();
    benchmark::DoNotOptimize(oldformat::readMinutes(db, 1, kNow - 1440, kNow).size());
  }
}

std::array<tpowalarm, 16> previewSettings() {
  std::array<tpowalarm, 16> s{};
  for (auto& p : s) {
    p.alarm_power_Current_v = 300, p.alarm_power_Current = 1;
    p.alarm_power_Voltage_v = 50, p.alarm_power_Voltage = 0.1;
    p.alarm_power_Power_v = 15, p.alarm_power_Power = 1;
  }
  return s;
}

void BM_Preview(benchmark::State& state) {
  const auto s = previewSettings();
  int rows = 0;
  for (auto _ : state) {
    tTrendDb db(historyFiles().packed.string());
    const auto day = loadMinuteRows(&db, nullptr, 1, kNow - 1440, kNow);
    rows = previewRule(s, 1, day).total();
  }
  state.counters["alarm_rows"] = rows;
}

void BM_PreviewOld(benchmark::State& state) {
  const auto s = previewSettings();
  int rows = 0;
  for (auto _ : state) {
    tSqliteDb db = openOld();
    const auto day = oldformat::readMinutes(db, 1, kNow - 1440, kNow);
    rows = previewRule(s, 1, day).total();
  }
  state.counters["alarm_rows"] = rows;
}

// A reading of a port that changes little: a current and voltage that drift slowly, and a count or
// two of noise on each reading.
struct tSteadyPorts {
  std::array<int, 16> c{}, v{};
  explicit tSteadyPorts(std::mt19937& rng) {
    for (size_t k = 0; k < 16; ++k)
      c[k] = 1500 + static_cast<int>(rng() % 2000), v[k] = 8600 + static_cast<int>(rng() % 40);
  }
  void drift(std::mt19937& rng) {
    for (size_t k = 0; k < 16; ++k) {
      c[k] = std::clamp(c[k] + static_cast<int>(rng() % 5) - 2, 100, 4000);
      v[k] = std::clamp(v[k] + static_cast<int>(rng() % 3) - 1, 8000, 9000);
    }
  }
  MSG_EOC_CURRENT_VOLTAGE_t reading(std::mt19937& rng) const {
    MSG_EOC_CURRENT_VOLTAGE_t r;
    for (size_t k = 0; k < 16; ++k) {
      r.Port_Current[k] = static_cast<uint16_t>(c[k] + static_cast<int>(rng() % 5) - 2);
      r.Port_Voltage[k] = static_cast<uint16_t>(v[k] + static_cast<int>(rng() % 3) - 1);
    }
    return r;
  }
};

// Trend.dat bytes per port and day: one day of 10 devices x 16 ports with 20 readings a minute,
// stored as before (minute rows and the hours' rows) or as the recorder now stores it.
void BM_Size(benchmark::State& state) {
  const bool packed = state.range(0) != 0, steady = state.range(1) != 0;
  constexpr int kSizeDevices = 10;
  for (auto _ : state) {
    const fs::path p = scratch(packed ? "size.dat" : "size-old.dat");
    std::mt19937 rng(7);
    std::vector<tSteadyPorts> ports;
    for (int d = 0; d < kSizeDevices; ++d) ports.emplace_back(rng);
    tTrendMinutes day;
    for (int64_t m = 0; m < 1440; ++m)
      for (int d = 1; d <= kSizeDevices; ++d) {
        ports[size_t(d - 1)].drift(rng);
        for (int i = 0; i < 20; ++i)
          day.fold(d, 16, steady ? ports[size_t(d - 1)].reading(rng) : benchReadings(rng), kNow + m);
      }
    std::vector<tTrendRow> rows;
    tTrendRow row;
    for (size_t i = 0; i < day.records(); ++i)
      if (day.rowOf(i, row)) rows.push_back(row);
    if (packed) {
      // As the recorder does it: an hour's minutes written, then rolled up and packed.
      tTrendDb db(p.string());
      for (int64_t h = 0; h < 24; ++h) {
        std::vector<tTrendRow> hour;
        for (const tTrendRow& r : rows)
          if (r.t >= kNow + h * 60 && r.t < kNow + h * 60 + 60) hour.push_back(r);
        db.write(hour, {}, 0, 0);
        db.rollUpHour(kNow + h * 60);
      }
    } else {
      std::map<std::pair<int32_t, int64_t>, std::vector<tTrendBucket>> hours;
      for (const tTrendRow& r : rows) mergeRow(hours[{r.devid, r.t - r.t % 60}], r.ports);
      std::vector<tTrendRow> hourRows;
      for (auto& [key, b] : hours) hourRows.push_back({key.first, key.second, b});
      tSqliteDb db(p.string());
      oldformat::create(db);
      oldformat::write(db, rows, hourRows);
    }
    tSqliteDb db(p.string());
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto pragma = [&](const char* name) {
      return db.query(std::string("PRAGMA ") + name).fieldAsInteger(name);
    };
    const int64_t used = (pragma("page_count") - pragma("freelist_count")) * pragma("page_size");
    // The file, and the pages in use: the free ones are the last hour's minutes before packing,
    // reused by the next hour's, so they are there once, not once a day.
    state.counters["bytes_per_port_day"] = static_cast<double>(fs::file_size(p)) / (kSizeDevices * 16);
    state.counters["used_per_port_day"] = static_cast<double>(used) / (kSizeDevices * 16);
  }
}
}  // namespace

BENCHMARK(BM_Receive)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainInsert)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Flush)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FoldLatency)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadOnly)
    ->Arg(30 * 1440)
    ->Arg(1440)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadOnlyOld)
    ->Arg(30 * 1440)
    ->Arg(1440)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Chart)
    ->Arg(30 * 1440)
    ->Arg(1440)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ChartOld)
    ->Arg(30 * 1440)
    ->Arg(1440)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenOld)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadDay)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadDayOld)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PreviewOld)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Size)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
