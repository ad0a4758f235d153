// Not a test: shows the trend chart (argument "chart"), the rule preview ("preview") or the Local
// Parameters with the history settings ("sysset") over a day of made-up readings with a slow swing, a
// few spikes and an hour without readings, for looking at them (e.g. under Xvfb). The data go to a fresh
// working directory under the system's temp folder.
#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <random>

#include "EventKinds.h"
#include "TfrmSysSet.h"
#include "TfrmTrendPreview.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tMonitor.h"
#include "tTrendChart.h"
#include "tTrendRecorder.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  const QString what = argc > 1 ? QString(argv[1]) : QStringLiteral("chart");
  const auto dir = std::filesystem::temp_directory_path() / "tarvelion-trend-gallery";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  tApp app(dir);

  const int64_t now = tTrendRecorder::minuteOf(tTrendRecorder::nowSeconds());
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 6);
  const int id = 1;
  int64_t logId = 1;
  for (int64_t m = now - 1440; m <= now; ++m) {
    if (m > now - 600 && m < now - 540) continue;  // the chassis was off line for an hour
    const double t = double(m - now + 1440);
    for (int i = 0; i < 20; ++i) {
      MSG_EOC_CURRENT_VOLTAGE_t r{};
      for (size_t k = 0; k < 8; ++k) {
        double c = 2870 * (1 + 0.04 * std::sin(t / 300.0 + k)) + noise(rng);
        if (k == 2 && (m % 233 == 0) && i < 4) c *= 1.25;  // a spike now and then on port 3
        r.Port_Current[k] = static_cast<uint16_t>(c);
        r.Port_Voltage[k] = static_cast<uint16_t>(8900 + noise(rng));
      }
      app.trend().fold(id, 8, r, m * 60 + i * 3);
    }
    if (m % 60 == 0) app.trend().flush(m);
    // The live evaluation would have logged these rows for a 10 % band around 350 mA.
    if (m % 233 == 0) {
      for (int k : {entpow_c, entpow_c_r}) {
        const auto when = QDateTime::fromMSecsSinceEpoch(m * 60000 + (k == entpow_c ? 0 : 15000));
        app.db().execsql(
            "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values "
            "(?1,'192.168.1.5',?2,3,?3,0,?4)",
            {logId++, int64_t{437000000}, int64_t{k}, when.toString("yyyy-MM-dd hh:mm:ss").toStdString()});
      }
    }
  }
  app.trend().flush(now);

  std::array<tpowalarm, 16> rule{};
  for (auto& p : rule) p.alarm_power_Current_v = 350, p.alarm_power_Current = 10;
  tTrendPort port{1, "192.168.1.5", "EOC8-05", 3, 2, rule[2]};

  if (what == "sysset") {
    TfrmSysSet dialog(app);
    dialog.show();
    return qapp.exec();
  }
  if (what == "preview") {
    TfrmTrendPreview dialog(app, port, rule);
    dialog.show();
    return qapp.exec();
  }
  tMonitor monitor(app);
  tTrendChart chart(monitor);
  chart.setWindowTitle("Trend");
  chart.resize(1000, 420);
  chart.setRange(tTrendChart::Day);
  chart.setPort(port);
  chart.show();
  return qapp.exec();
}
