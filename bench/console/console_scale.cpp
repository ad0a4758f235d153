// The whole console at scale: the real main window (offscreen), application
// object and registry against a running tarvelion-sim, every device with a
// power-alarm rule wide enough for the simulator's healthy readings (so every
// reading block is evaluated). Run by bench/console/run.sh, which starts the
// simulators and repeats the run against a baseline.
//
// Further sites: --sites-file names a file of "port devices" lines, one per further simulator
// on 127.0.0.1; they are written as [site.sN] sections of the data folder's sys.ini before the
// window is built, so the window starts them as it starts an operator's sites, and every site's
// chassis get the same rules as the first site's.
//
// Figures, one "key: value" line each:
//   list_to_all_shown_s  from the first registry holding its server's list to every device of
//                        every site in the tree with the picture of an initialised device (the
//                        window has handled its first report); polled every 20 ms
//   site<N>_list_to_all_shown_s   the same for site N of the tree alone, from its own list
//                        (printed with further sites only)
//   steady_cpu_percent_median, steady_peak_rss_mib   process-wide, one sample a second over
//                        the steady window (workers and window together)
//   filter_keystroke_ms  wall-clock of one filter keystroke on the live tree, every site's
//                        server node expanded (view painted)
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "PowerUnits.h"
#include "ProcessFigures.h"
#include "TfrmMain.h"
#include "tApp.h"
#include "tConsoleSites.h"
#include "tDeviceNodes.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tMonitor.h"
#include "tSiteConfig.h"
#include "tTreeFilter.h"
#include "tobjBoxMen.h"

namespace {

// A further simulator: its loopback port and how many chassis it serves.
struct tFurther {
  int port = 0;
  int devices = 0;
};

struct tArgs {
  int port = 8088;
  int devices = 65535;
  double steadyFrom = 20, steadyFor = 20;
  std::vector<tFurther> further;
};

std::vector<tFurther> readSitesFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<tFurther> sites;
  tFurther f;
  while (in >> f.port >> f.devices) sites.push_back(f);
  if (!in.eof()) throw std::runtime_error(path + ": expected \"port devices\" lines");
  return sites;
}

tArgs parseArgs(int argc, char** argv) {
  tArgs a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--sites-file") {
      a.further = readSitesFile(argv[i + 1]);
      continue;
    }
    const double v = std::stod(argv[i + 1]);
    if (k == "--port")
      a.port = static_cast<int>(v);
    else if (k == "--devices")
      a.devices = static_cast<int>(v);
    else if (k == "--steady-from")
      a.steadyFrom = v;
    else if (k == "--steady-for")
      a.steadyFor = v;
    else
      throw std::runtime_error("unknown option " + k);
  }
  return a;
}

// Runs the event loop (sleeping while there is nothing to do) until `ms` on the clock.
void processUntil(const QElapsedTimer& clock, qint64 ms) {
  const qint64 wait = ms - clock.elapsed();
  if (wait <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(wait), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Every device of one site in the tree, each with the picture of a device that has reported (2 or 3).
bool allShown(const tDeviceTreeModel& nodes, int site, int devices) {
  if (nodes.deviceCount(site) < devices) return false;
  const QModelIndex server = nodes.serverIndex(site);
  for (int r = 0; r < nodes.rowCount(server); ++r)
    if (nodes.index(r, 0, server).data(tDeviceTreeModel::PictureRole).toInt() == 1) return false;
  return true;
}

// A rule on all 16 ports of every chassis, assigned as the rule editor saves one (whole tables).
// RULES=distinct gives every chassis its own nominal current, so no two rules share their tables.
void addRules(tSiteLink& site, int devices) {
  const char* rules = std::getenv("RULES");
  const bool distinct = rules && std::string_view(rules) == "distinct";
  for (int id = 1; id <= devices; ++id) {
    pboxpowalarms r = site.insertrule();
    r->devid = id;
    std::array<tpowalarm, 16> settings{};
    settings.fill(tpowalarm{60, 10, 60, distinct ? 350 + id / 1000.0 : 350, 51, 18});
    r->fpowalarms = settings;
    r->fpowalarmsx = deriveLimits(settings);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const tArgs a = parseArgs(argc, argv);
  QElapsedTimer clock;
  clock.start();
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-console-scale-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::filesystem::path dir = tmpl;
  {
    tApp app(dir);
    app.setServerIp("127.0.0.1");
    app.setLocalParams(a.port, app.sysrun().offtime, app.sysrun().logclear, app.sysrun().querytime);
    app.sysrun().balarmsound = false;
    if (!app.checkuser("admin", "tulpe")) return 1;
    std::vector<tSiteEntry> entries;
    for (size_t i = 0; i < a.further.size(); ++i) {
      std::string key = "s";  // built in two steps: g++ 12 warns wrongly on "s" + std::to_string
      key += std::to_string(i + 1);
      entries.push_back({key, key, "127.0.0.1", static_cast<uint16_t>(a.further[i].port)});
    }
    if (!entries.empty()) app.siteConfig().write(entries);
    addRules(app, a.devices);
    TfrmMain main(app);
    main.resize(1400, 900);
    main.show();
    tDeviceTreeModel& nodes = *main.tree()->nodes();

    // The sites in tree order: the first site, then the further ones as the window added them.
    struct tWatched {
      int site;
      int devices;
      tSiteLink* link;
      qint64 listAt = -1, shownAt = -1;
    };
    std::vector<tWatched> watched{{0, a.devices, &app}};
    for (int r = 1; r < nodes.rowCount({}); ++r) {
      const int site = tDeviceTreeModel::siteOf(nodes.index(r, 0, {}));
      tDeviceNodes* n = main.sites().nodesOf(site);
      if (!n) continue;
      tSiteLink& link = n->monitor().site();
      const std::string& key = link.siteKey();
      const int devices = a.further.at(static_cast<size_t>(std::stoi(key.substr(1))) - 1).devices;
      {
        auto hold = n->monitor().registry().lock();  // the workers run already
        addRules(link, devices);
      }
      watched.push_back({site, devices, &link});
    }
    if (watched.size() != a.further.size() + 1) {
      std::fprintf(stderr, "the window runs %zu sites, %zu expected\n", watched.size(), a.further.size() + 1);
      return 1;
    }

    // The lists: polled at 1 ms while a site lacks its list, the tree at 20 ms until every
    // device of a site holding its list is shown as reporting.
    // BENCH_TRACE: each site's devices in the tree and those shown as reporting, every tree poll.
    const auto traceInit = [](const tDeviceTreeModel& m, qint64 now, const std::vector<tWatched>& ws) {
      std::fprintf(stderr, "t=%lld", now);
      for (const tWatched& w : ws) {
        const QModelIndex server = m.serverIndex(w.site);
        int reporting = 0;
        for (int r = 0; r < m.rowCount(server); ++r)
          reporting += m.index(r, 0, server).data(tDeviceTreeModel::PictureRole).toInt() != 1;
        std::fprintf(stderr, " %d:%d/%d", w.site, reporting, m.deviceCount(w.site));
      }
      std::fprintf(stderr, "\n");
    };
    const auto listed = [](const tWatched& w) { return w.link->registry() && w.link->registry()->loadRES(); };
    qint64 firstList = -1, lastTree = 0;
    size_t lists = 0, shown = 0;
    while (shown < watched.size() && clock.elapsed() < (firstList < 0 ? 60000 : firstList + 120000)) {
      processUntil(clock, clock.elapsed() + (lists < watched.size() ? 1 : 20));
      const qint64 now = clock.elapsed();
      for (tWatched& w : watched)
        if (w.listAt < 0 && listed(w)) {
          w.listAt = now;
          ++lists;
          if (firstList < 0) firstList = now;
        }
      if (lists == 0 || now - lastTree < 20) continue;
      lastTree = now;
      if (std::getenv("BENCH_TRACE")) traceInit(nodes, now, watched);
      for (tWatched& w : watched)
        if (w.listAt >= 0 && w.shownAt < 0 && allShown(nodes, w.site, w.devices)) {
          w.shownAt = now;
          ++shown;
        }
    }
    int inTree = 0, total = 0;
    qint64 allAt = firstList;
    for (const tWatched& w : watched) {
      inTree += nodes.deviceCount(w.site);
      total += w.devices;
      allAt = (w.shownAt < 0 || allAt < 0) ? -1 : std::max(allAt, w.shownAt);
    }
    const auto seconds = [](qint64 from, qint64 to) {
      return from < 0 || to < 0 ? -1.0 : (to - from) / 1000.0;
    };
    if (!a.further.empty()) std::printf("sites: %zu\n", watched.size());
    std::printf("devices: %d\n", total);
    std::printf("devices_in_tree: %d\n", inTree);
    std::printf("list_to_all_shown_s: %.3f\n", seconds(firstList, allAt));
    if (!a.further.empty())
      for (size_t i = 0; i < watched.size(); ++i)
        std::printf("site%zu_list_to_all_shown_s: %.3f\n", i, seconds(watched[i].listAt, watched[i].shownAt));
    std::printf("rss_after_init_mib: %.1f\n", statusMiB("VmRSS:"));

    // Steady polling: one CPU and RSS sample a second.
    processUntil(clock, static_cast<qint64>(a.steadyFrom * 1000));
    std::vector<double> cpu;
    double peakRss = 0, lastCpu = cpuSeconds();
    qint64 last = clock.elapsed();
    for (int s = 0; s < static_cast<int>(a.steadyFor); ++s) {
      processUntil(clock, static_cast<qint64>((a.steadyFrom + s + 1) * 1000));
      const double c = cpuSeconds();
      const qint64 now = clock.elapsed();
      cpu.push_back(100.0 * (c - lastCpu) / ((now - last) / 1000.0));
      peakRss = std::max(peakRss, statusMiB("VmRSS:"));
      if (std::getenv("BENCH_TRACE"))
        std::fprintf(stderr, "t=%lld cpu=%.1f rss=%.1f\n", now, cpu.back(), statusMiB("VmRSS:"));
      lastCpu = c;
      last = now;
    }
    std::printf("steady_cpu_percent_median: %.2f\n", median(cpu));
    std::printf("steady_peak_rss_mib: %.1f\n", peakRss);

    // A few keystrokes in the live tree's filter box.
    std::vector<double> keystroke;
    for (int r = 0; r < nodes.rowCount({}); ++r) main.tree()->expand(nodes.index(r, 0, {}));
    for (const char* t : {"1", "12", "123", "1234", "123", "12", "1", ""}) {
      QElapsedTimer k;
      k.start();
      main.treeFilter()->setText(QString::fromLatin1(t));
      QCoreApplication::processEvents();
      keystroke.push_back(k.nsecsElapsed() / 1e6);
    }
    std::printf("filter_keystroke_ms_median: %.2f\n", median(keystroke));
    std::printf("process_peak_rss_hwm_mib: %.1f\n", statusMiB("VmHWM:"));
    std::fflush(stdout);
    main.close();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
