// The whole console at scale: the real main window (offscreen), application
// object and registry against a running tarvelion-sim, every device with a
// power-alarm rule wide enough for the simulator's healthy readings (so every
// reading block is evaluated). Run by bench/console/run.sh, which starts the
// simulator and repeats the run against a baseline of 8 chassis.
//
// Figures, one "key: value" line each:
//   list_to_all_shown_s  from the registry holding the server's list to every device in the
//                        tree with the picture of an initialised device (the window has
//                        handled its first report); polled every 20 ms
//   steady_cpu_percent_median, steady_peak_rss_mib   process-wide, one sample a second over
//                        the steady window (workers and window together)
//   filter_keystroke_ms  wall-clock of one filter keystroke on the live tree (view painted)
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
#include <string>
#include <string_view>
#include <vector>

#include "PowerUnits.h"
#include "ProcessFigures.h"
#include "TfrmMain.h"
#include "tApp.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tTreeFilter.h"
#include "tobjBoxMen.h"

namespace {

struct tArgs {
  int port = 8088;
  int devices = 65535;
  double steadyFrom = 20, steadyFor = 20;
};

tArgs parseArgs(int argc, char** argv) {
  tArgs a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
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

// Every device in the tree, each with the picture of a device that has reported (2 or 3).
bool allShown(const tDeviceTreeModel& nodes, int devices) {
  if (nodes.deviceCount() < devices) return false;
  const QModelIndex server = nodes.serverIndex();
  for (int r = 0; r < nodes.rowCount(server); ++r)
    if (nodes.index(r, 0, server).data(tDeviceTreeModel::PictureRole).toInt() == 1) return false;
  return true;
}

// A rule on all 16 ports of every chassis, assigned as the rule editor saves one (whole tables).
// RULES=distinct gives every chassis its own nominal current, so no two rules share their tables.
void addRules(tApp& app, int devices) {
  const char* rules = std::getenv("RULES");
  const bool distinct = rules && std::string_view(rules) == "distinct";
  for (int id = 1; id <= devices; ++id) {
    pboxpowalarms r = app.insertrule();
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
    addRules(app, a.devices);
    TfrmMain main(app);
    main.resize(1400, 900);
    main.show();
    tDeviceTreeModel& nodes = *main.tree()->nodes();

    // The list: polled at 1 ms, then the tree at 20 ms until every device is shown as reporting.
    while (!(app.registry() && app.registry()->loadRES()) && clock.elapsed() < 60000)
      processUntil(clock, clock.elapsed() + 1);
    const qint64 listAt = clock.elapsed();
    qint64 shownAt = -1;
    while (clock.elapsed() < listAt + 120000) {
      processUntil(clock, clock.elapsed() + 20);
      if (allShown(nodes, a.devices)) {
        shownAt = clock.elapsed();
        break;
      }
    }
    std::printf("devices: %d\n", a.devices);
    std::printf("devices_in_tree: %d\n", nodes.deviceCount());
    std::printf("list_to_all_shown_s: %.3f\n", shownAt < 0 ? -1.0 : (shownAt - listAt) / 1000.0);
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
    main.tree()->expand(main.serverNode());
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
