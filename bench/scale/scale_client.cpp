// Headless console for the scale benchmark: the real application object and
// device registry against a running tarvelion-sim, with a stand-in "user
// interface" thread that handles notifications as the console would (it takes
// new status records over). Every device gets a power-alarm rule wide enough
// for the simulator's healthy readings, so every reading block is evaluated.
//
// Phases (seconds after this program starts): connect and initialise; a steady
// window of CPU and RSS samples from /proc; a storm window counting notifications.
// Prints one "key: value" line per figure.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DateTime.h"
#include "FleetRules.h"
#include "Notification.h"
#include "PowerUnits.h"
#include "ProcessFigures.h"
#include "tApp.h"
#include "tNotifySink.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
struct tArgs {
  uint16_t port = 8088;
  int devices = 5000;
  double steadyFrom = 10, steadyFor = 60;
  double stormFrom = -1, stormFor = 10;  // < 0: no storm window
  double stormAt = -1;                   // when the simulator's storm starts (its clock starts with ours)
  double stormSpan = 0;                  // how long the simulator storms
  int stormRate = 0;                     // chassis flipped per storm second
  std::string rules = "same";            // RULES: "same" settings per port type, or "distinct" per chassis
};

tArgs parseArgs(int argc, char** argv) {
  tArgs a;
  if (const char* rules = std::getenv("RULES"); rules && *rules) a.rules = rules;
  if (a.rules != "same" && a.rules != "distinct")
    throw std::runtime_error("RULES is same or distinct, not " + a.rules);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const double v = std::stod(argv[i + 1]);
    if (k == "--port")
      a.port = static_cast<uint16_t>(v);
    else if (k == "--devices")
      a.devices = static_cast<int>(v);
    else if (k == "--steady-from")
      a.steadyFrom = v;
    else if (k == "--steady-for")
      a.steadyFor = v;
    else if (k == "--storm-from")
      a.stormFrom = v;
    else if (k == "--storm-for")
      a.stormFor = v;
    else if (k == "--storm-at")
      a.stormAt = v;
    else if (k == "--storm-span")
      a.stormSpan = v;
    else if (k == "--storm-rate")
      a.stormRate = static_cast<int>(v);
    else
      throw std::runtime_error("unknown option " + k);
  }
  return a;
}

// Nearest-rank percentile (p in 0..100).
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

double secondsSince(Clock::time_point t0, Clock::time_point t) {
  return std::chrono::duration<double>(t - t0).count();
}

// The stand-in user interface: notifications are queued by the workers and handled here.
class tConsoleStandIn : public tNotifySink {
 public:
  // A logged status change: when its notification arrived, when its row was committed, which device.
  struct tLogged {
    Clock::time_point arrived, committed;
    int32_t deviceId = 0;
  };

  explicit tConsoleStandIn(tApp& app) : fapp(app), fthread([this] { run(); }) {}
  ~tConsoleStandIn() override {
    {
      std::lock_guard l(fm);
      fstop = true;
    }
    fcv.notify_one();
    fthread.join();
  }
  void deliver(const tNotification& n) override {
    bool wake = false;
    {
      std::lock_guard l(fm);
      wake = fq.empty();  // as the console's queue: one wake-up until the burst is taken
      fq.push_back({n, Clock::now()});
    }
    if (wake) fcv.notify_one();
    count(n);
  }
  // As the console's queue: a run of posts (one received chunk) wakes this thread once, at its end.
  void deliverQuiet(const tNotification& n) override {
    {
      std::lock_guard l(fm);
      fq.push_back({n, Clock::now()});
    }
    count(n);
  }
  void release() override {
    bool wake = false;
    {
      std::lock_guard l(fm);
      wake = !fq.empty();
    }
    if (wake) fcv.notify_one();
  }
  void count(const tNotification& n) {
    ++ftotal;
    ++fbycode[n.code & 0x3F];
    if (n.code == NTF_STATUS_CHANGED) ++fstatus;
    if (n.code == NTF_POC_VALUES) ++fpocvalues;
    if (n.code == NTF_BOX_ON && n.lParam == 1) ++finited;
    if (n.code == NTF_CMD_REPLY && n.wParam == 14 && !flist) {
      flistAt = Clock::now();
      flist = true;
    }
    if (n.code >= NTF_POW_C_ALARM && n.code <= NTF_POW_P_CLEAR) ++falarms;
  }
  std::atomic<uint64_t> ftotal{0}, fstatus{0}, fpocvalues{0}, finited{0}, falarms{0}, fhandled{0};
  std::atomic<bool> flist{false};
  Clock::time_point flistAt;  // written before flist is set
  std::atomic<uint64_t> fbycode[64] = {};

  // The status changes logged so far (a copy, taken under the queue's lock).
  std::vector<tLogged> logged() {
    std::lock_guard l(fm);
    return flogged;
  }

 private:
  struct tQueued {
    tNotification n;
    Clock::time_point arrived;
  };

  void run() {
    std::unique_lock l(fm);
    while (true) {
      fcv.wait(l, [&] { return fstop || !fq.empty(); });
      if (fq.empty()) return;
      std::deque<tQueued> batch;
      batch.swap(fq);
      l.unlock();
      // As the console does: one burst, its log rows in one transaction, each row with its own time.
      std::vector<tLogRow> rows;
      std::vector<tLogged> logged;
      for (auto& q : batch) handle(q, rows, logged);
      if (!rows.empty()) fapp.addlogs(rows);
      const auto committed = Clock::now();
      l.lock();
      for (auto& g : logged) {
        g.committed = committed;
        flogged.push_back(g);
      }
    }
  }
  void handle(const tQueued& q, std::vector<tLogRow>& rows, std::vector<tLogged>& logged) {
    const tNotification& n = q.n;
    ++fhandled;
    if (n.code != NTF_STATUS_CHANGED && n.code != NTF_BOX_ON && n.code != NTF_BOX_OFF) return;
    tobjBoxMen* reg = fapp.registry();
    if (!reg) return;
    auto held = reg->lock();
    tobjBox* box = reg->findByHandle(n.wParam);
    if (!box) return;
    if (n.code == NTF_STATUS_CHANGED) {
      // One row per change (the storm flips one port per chassis).
      rows.push_back({box->boxRD().ip, 1, 1, 0, 1, tDateTime::now()});
      logged.push_back({q.arrived, {}, box->boxRD().Id});
    }
    box->acceptNewStatus();
  }

  tApp& fapp;
  std::mutex fm;
  std::condition_variable fcv;
  std::deque<tQueued> fq;
  std::vector<tLogged> flogged;
  bool fstop = false;
  std::thread fthread;
};

// Bytes the allocator has handed out: small blocks from its arenas and large ones mapped on their own.
void sleepUntil(Clock::time_point t0, double seconds);

// The storm's event rows: the simulator flips chassis in id order, `rate` of them at the start of
// each storm second, pushing their status at once, so the rows of one second are those of ids
// (id - 1) / rate. A second's changes are timed by the first of its rows to arrive here (loopback:
// within a millisecond or so of the push), which needs no common clock with the simulator. Waits
// (bounded) for the rows, then prints how many were logged, each row's latency from its second's
// changes to its commit, and when the last row was committed after the storm's last second.
void reportStormLog(tApp& app, tConsoleStandIn& console, const tArgs& a, Clock::time_point t0,
                    int64_t logRowsBefore) {
  const int ticks = static_cast<int>(std::ceil(a.stormSpan));
  const uint64_t expected = static_cast<uint64_t>(ticks) * static_cast<uint64_t>(a.stormRate);
  std::vector<tConsoleStandIn::tLogged> rows;
  do {
    std::this_thread::sleep_for(200ms);
    rows = console.logged();
  } while (rows.size() < expected && secondsSince(t0, Clock::now()) < a.stormAt + ticks + 30);
  std::vector<double> changed(static_cast<size_t>(ticks) + 1, 1e300);
  auto tickOf = [&](const tConsoleStandIn::tLogged& r) {
    return std::clamp<size_t>(static_cast<size_t>(std::max(r.deviceId - 1, 0) / a.stormRate), 0,
                              changed.size() - 1);
  };
  for (const auto& r : rows) changed[tickOf(r)] = std::min(changed[tickOf(r)], secondsSince(t0, r.arrived));
  std::vector<double> latency;
  double last = 0, lastTick = 0;
  for (const auto& r : rows) {
    const double committed = secondsSince(t0, r.committed);
    latency.push_back(committed - changed[tickOf(r)]);
    last = std::max(last, committed);
    lastTick = std::max(lastTick, changed[tickOf(r)]);
  }
  std::printf("storm_rows_expected: %llu\n", static_cast<unsigned long long>(expected));
  std::printf("storm_rows_logged: %zu\n", latency.size());
  std::printf("storm_rows_in_syslog: %lld\n", static_cast<long long>(app.logRowCount() - logRowsBefore));
  std::printf("storm_row_latency_s_p50: %.3f\n", percentile(latency, 50));
  std::printf("storm_row_latency_s_p99: %.3f\n", percentile(latency, 99));
  std::printf("storm_row_latency_s_max: %.3f\n", percentile(latency, 100));
  std::printf("storm_last_row_after_storm_end_s: %.3f\n", last - lastTick);
}

void sleepUntil(Clock::time_point t0, double seconds) {
  std::this_thread::sleep_until(
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}
}  // namespace

int main(int argc, char** argv) {
  const tArgs a = parseArgs(argc, argv);
  const auto t0 = Clock::now();
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-scale-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::filesystem::path dir = tmpl;
  {
    tApp app(dir);
    auto console = std::make_shared<tConsoleStandIn>(app);
    app.notifier().setReceiver(tReceiver::Main, console);
    app.setServerIp("127.0.0.1");
    app.setLocalParams(a.port, app.sysrun().offtime, app.sysrun().logclear, app.sysrun().querytime);
    // Stand-in rules on every PoC port of every chassis, as the rule editor saves them (FleetRules.h);
    // RULES=distinct gives each chassis its own.
    const bool distinct = a.rules == "distinct";
    const size_t heapBeforeRules = heapInUse();
    for (int id = 1; id <= a.devices; ++id) {
      const std::array<tpowalarm, 16> settings = fleetRuleSettings(id, distinct);
      pboxpowalarms r = app.insertrule();
      r->devid = id;
      r->fpowalarms = settings;
      r->fpowalarmsx = deriveLimits(settings);
    }
    std::printf("rules: %s\n", a.rules.c_str());
    std::printf("rules_heap_mib: %.1f\n", static_cast<double>(heapInUse() - heapBeforeRules) / (1 << 20));
    const int64_t logRowsBefore = app.logRowCount();
    tobjBoxMen& reg = app.createRegistry();
    app.start();

    // Connect -> all devices initialised.
    while (!reg.link().active() && Clock::now() - t0 < 30s) std::this_thread::sleep_for(1ms);
    const auto connected = Clock::now();
    while (!console->flist && Clock::now() - t0 < 30s) std::this_thread::sleep_for(1ms);
    reg.startdev();  // the console does this once it has shown the list
    while (console->finited < static_cast<uint64_t>(a.devices) && Clock::now() - t0 < 60s) {
      std::this_thread::sleep_for(1ms);
    }
    const auto initialised = Clock::now();
    std::printf("devices: %d\n", a.devices);
    std::printf("devices_initialised: %llu\n", static_cast<unsigned long long>(console->finited.load()));
    std::printf("connect_to_all_initialised_s: %.3f\n",
                std::chrono::duration<double>(initialised - connected).count());
    std::printf(
        "list_to_all_initialised_s: %.3f\n",
        console->flist ? std::chrono::duration<double>(initialised - console->flistAt).count() : -1.0);
    std::printf("rss_after_init_mib: %.1f\n", statusMiB("VmRSS:"));

    // Steady polling: one CPU sample a second.
    sleepUntil(t0, a.steadyFrom);
    std::vector<double> cpu;
    double lastCpu = cpuSeconds(), peakRss = 0;
    auto last = Clock::now();
    const double cpuStart = lastCpu;
    const uint64_t pocStart = console->fpocvalues;
    const auto steadyStart = last;
    for (int s = 0; s < static_cast<int>(a.steadyFor); ++s) {
      sleepUntil(t0, a.steadyFrom + s + 1);
      const double c = cpuSeconds();
      const auto now = Clock::now();
      cpu.push_back(100.0 * (c - lastCpu) / std::chrono::duration<double>(now - last).count());
      peakRss = std::max(peakRss, statusMiB("VmRSS:"));
      lastCpu = c;
      last = now;
    }
    const double steadySecs = std::chrono::duration<double>(last - steadyStart).count();
    std::printf("steady_window_s: %.1f\n", steadySecs);
    std::printf("steady_cpu_percent_median: %.2f\n", median(cpu));
    std::printf("steady_cpu_percent_mean: %.2f\n", 100.0 * (lastCpu - cpuStart) / steadySecs);
    std::printf("steady_peak_rss_mib: %.1f\n", peakRss);
    std::printf("steady_poc_values_per_s_mean: %.1f\n", (console->fpocvalues - pocStart) / steadySecs);
    std::printf("process_peak_rss_hwm_mib: %.1f\n", statusMiB("VmHWM:"));
    std::printf("power_alarm_notifications: %llu\n",
                static_cast<unsigned long long>(console->falarms.load()));

    if (a.stormFrom >= 0) {
      sleepUntil(t0, a.stormFrom);
      std::vector<double> statusRate, pocRate, allRate, stormCpu;
      uint64_t lastStatus = console->fstatus, lastAll = console->ftotal, lastPoc = console->fpocvalues;
      lastCpu = cpuSeconds();
      last = Clock::now();
      const auto stormStart = last;
      const uint64_t statusStart = lastStatus, allStart = lastAll;
      for (int s = 0; s < static_cast<int>(a.stormFor); ++s) {
        sleepUntil(t0, a.stormFrom + s + 1);
        const auto now = Clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        const uint64_t st = console->fstatus, al = console->ftotal, pv = console->fpocvalues;
        const double c = cpuSeconds();
        statusRate.push_back((st - lastStatus) / dt);
        pocRate.push_back((pv - lastPoc) / dt);
        lastPoc = pv;
        allRate.push_back((al - lastAll) / dt);
        stormCpu.push_back(100.0 * (c - lastCpu) / dt);
        lastStatus = st;
        lastAll = al;
        lastCpu = c;
        last = now;
      }
      // Queries leave in one burst per PoC pass, so one-second samples alias; the window means are steadier.
      const double stormSecs = std::chrono::duration<double>(last - stormStart).count();
      std::printf("storm_status_changed_per_s_mean: %.1f\n", (lastStatus - statusStart) / stormSecs);
      std::printf("storm_notifications_per_s_mean: %.1f\n", (lastAll - allStart) / stormSecs);
      std::printf("storm_status_changed_per_s_median: %.1f\n", median(statusRate));
      std::printf("storm_poc_values_per_s_median: %.1f\n", median(pocRate));
      std::printf("storm_notifications_per_s_median: %.1f\n", median(allRate));
      std::printf("storm_cpu_percent_median: %.2f\n", median(stormCpu));
      std::printf("storm_peak_rss_mib: %.1f\n", statusMiB("VmHWM:"));
    }
    if (a.stormAt >= 0 && a.stormRate > 0) reportStormLog(app, *console, a, t0, logRowsBefore);
    for (int c = 0; c < 64; ++c) {
      if (console->fbycode[c]) {
        std::printf("notifications_0x%04X: %llu\n", 0x2400 + c,
                    static_cast<unsigned long long>(console->fbycode[c].load()));
      }
    }
    std::printf("notifications_total: %llu handled: %llu\n",
                static_cast<unsigned long long>(console->ftotal.load()),
                static_cast<unsigned long long>(console->fhandled.load()));
    std::fflush(stdout);
    app.notifier().setReceiver(tReceiver::Main, nullptr);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
