// Console under a status-change storm. Each benchmark starts the simulator
// (127.0.0.1, ephemeral port) with BENCH_DEVICES chassis (5000), opens the
// console offscreen against it, waits until every chassis is in the tree and
// initialised, then for BENCH_SECONDS (60) measures on the user-interface thread:
// the lateness of a 10 ms timer (event-loop latency, p50/p99), the event rows
// it adds per second, and the process's peak RSS. "idle" has no storm and is
// the baseline; the loaded run has 1000 chassis flipping P1 each second from
// BENCH_STORM_AT (30) seconds after the simulator started. The simulator runs in
// this process, so the RSS includes its 5000 simulated chassis.
//
// The Active Alarms page is fed in the same handlers that accept a status, so it
// is as current as the accepted status. Its lag is measured as the time a
// received change waits before the console has handled it: every 100 ms the probe
// notes the devices whose newest P1 link differs from the accepted one and how
// long each stays so (page_lag_p99_ms, page_lag_max_ms; resolution 100 ms), and
// after the run it checks that the page holds as many rows as the devices'
// accepted state gives conditions (page_mismatch, must be 0).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TfrmMain.h"
#include "tActiveAlarmModel.h"
#include "tActiveAlarmPage.h"
#include "tAlarmFeed.h"
#include "tApp.h"
#include "tDeviceTree.h"
#include "tEventListModel.h"
#include "tSimEvent.h"
#include "tSimServer.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

double peakRssMiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      in >> kib;
      return kib / 1024;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

void processFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Devices whose newest P1 link differs from the accepted one, by handle.
std::vector<uint64_t> pendingP1(tApp& app) {
  std::vector<uint64_t> out;
  tobjBoxMen* reg = app.registry();
  auto lock = reg->lock();
  for (int i = 0; i < reg->count(); ++i) {
    const tobjBox& b = *reg->getobjboxbyid(i);
    if ((b.status().P1.link != 0) != (b.statusNew().P1.link != 0)) out.push_back(b.handle());
  }
  return out;
}

// Devices whose accepted P1 link is down, against the page's "IP-LINK 1" rows.
// Rows the page holds against the conditions the devices' accepted state gives (the feed's own
// reading of a status, so that every port type names its uplink its own way).
int pageMismatch(tApp& app, TfrmMain& main) {
  size_t expected = 0;
  {
    tobjBoxMen* reg = app.registry();
    auto lock = reg->lock();
    for (int i = 0; i < reg->count(); ++i) {
      const tobjBox& box = *reg->getobjboxbyid(i);
      expected += (tAlarmFeed::isLost(box) ? 1 : 0) + tAlarmFeed::statusConditions(box).size() +
                  tAlarmFeed::powerConditions(box).size();
    }
  }
  const auto rows = static_cast<size_t>(main.alarmPage()->model()->rowCount());
  return static_cast<int>(rows > expected ? rows - expected : expected - rows);
}

bool allInited(tApp& app, int devices) {
  tobjBoxMen* reg = app.registry();
  if (reg == nullptr) return false;
  auto lock = reg->lock();
  if (reg->count() < devices) return false;
  for (int i = 0; i < reg->count(); ++i)
    if (!reg->getobjboxbyid(i)->inited()) return false;
  return true;
}

// `storm` chassis flipping P1 each second; with `linkBack` instead the server falls silent at the
// storm's time for long enough that the console drops the link, every chassis is lost meanwhile, and
// when the link is back the server reports all of them lost at once.
void runStorm(benchmark::State& state, int storm, bool linkBack) {
  const int devices = envInt("BENCH_DEVICES", 5000);
  const int seconds = envInt("BENCH_SECONDS", 60);
  const int stormAt =
      envInt("BENCH_STORM_AT", 30);  // seconds after the simulator starts; the fleet is up by then
  for (auto _ : state) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarvelion-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    {
      tSimOptions opt;
      opt.port = 0;
      opt.devices = devices;
      opt.cardEvery = 0;
      opt.stormCount = storm;
      opt.stormAt = stormAt;
      if (linkBack) {
        opt.script.push_back({double(stormAt), tSimEventKind::Silent, 0, 0, tSimQuantity::Normal, 10.0});
        for (int id = 1; id <= devices; ++id)
          opt.script.push_back({stormAt + 1.0, tSimEventKind::Lost, static_cast<uint16_t>(id)});
      }
      tSimServer sim(opt);
      QElapsedTimer simClock;
      simClock.start();
      const uint16_t port = sim.start();
      tApp app(dir);
      app.setLocalParams(port, 3, 10000, 1);
      app.sysrun().balarmsound = false;
      if (!app.checkuser("admin", "tulpe")) state.SkipWithError("login failed");
      TfrmMain main(app);
      main.resize(1400, 900);
      main.show();

      QElapsedTimer ready;
      ready.start();
      while (!allInited(app, devices) && ready.elapsed() < 120000) processFor(100);
      if (!allInited(app, devices)) state.SkipWithError("fleet did not come up");
      processFor(1000);

      // The storm is scheduled at a fixed time after the simulator started; measure from there on.
      processFor(std::max<qint64>(0, stormAt * 1000 - simClock.elapsed()));
      std::vector<double> lateMs;
      QElapsedTimer clock;
      clock.start();
      qint64 last = clock.nsecsElapsed();
      QTimer probe;
      probe.setTimerType(Qt::PreciseTimer);
      QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateMs.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
        last = now;
      });
      // Page lag: how long a received P1 change waits until the console has handled it.
      std::map<uint64_t, qint64> pendingSince;
      std::vector<double> lagMs;
      QTimer lagProbe;
      int alarmRowsMax = 0;
      QObject::connect(&lagProbe, &QTimer::timeout, [&] {
        alarmRowsMax = std::max(alarmRowsMax, main.alarmPage()->model()->rowCount());
        const qint64 now = clock.elapsed();
        std::map<uint64_t, qint64> still;
        for (uint64_t h : pendingP1(app)) {
          auto it = pendingSince.find(h);
          still[h] = it == pendingSince.end() ? now : it->second;
        }
        for (const auto& [h, since] : pendingSince)
          if (!still.count(h)) lagMs.push_back(static_cast<double>(now - since));
        pendingSince = std::move(still);
      });
      // Rows ever added: the list keeps only the latest ones, so count those it let go as well.
      const auto added = [&main] {
        const tEventListModel& m = *main.events();
        return static_cast<long long>(m.rowCount()) - (m.trimmed() ? 1 : 0) + m.dropped();
      };
      const long long rows0 = added();
      probe.start(10);
      lagProbe.start(100);
      processFor(seconds * 1000);
      probe.stop();
      lagProbe.stop();
      const long long rows = added() - rows0;

      state.counters["loop_p50_ms"] = percentile(lateMs, 0.50);
      state.counters["loop_p99_ms"] = percentile(lateMs, 0.99);
      state.counters["rows_per_s"] = static_cast<double>(rows) / seconds;
      state.counters["peak_rss_MiB"] = peakRssMiB();
      state.counters["page_lag_p99_ms"] = percentile(lagMs, 0.99);
      state.counters["page_lag_max_ms"] = lagMs.empty() ? 0 : *std::max_element(lagMs.begin(), lagMs.end());
      state.counters["alarm_rows"] = main.alarmPage()->model()->rowCount();
      state.counters["alarm_rows_max"] = alarmRowsMax;
      state.counters["page_mismatch"] = pageMismatch(app, main);
      main.close();
    }
    std::filesystem::remove_all(dir);
  }
}

void BM_ConsoleStorm(benchmark::State& state) {
  runStorm(state, static_cast<int>(state.range(0)), false);
}

void BM_ConsoleLinkBackAllLost(benchmark::State& state) {
  runStorm(state, 0, true);
}

}  // namespace

BENCHMARK(BM_ConsoleStorm)->Arg(0)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ConsoleLinkBackAllLost)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
