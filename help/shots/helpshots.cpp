// Takes the manual's screenshots from the real console: the main window against
// the simulator (healthy, with an alarm, the PoC page with a port's trend), the
// Active Alarms page with acknowledged and unacknowledged rows, the acknowledge
// box, the login window, each dialog and the rule editor's preview, saved as PNG
// into the folder given. Before the console starts, the first chassis gets a
// power-alarm rule and a day of readings history (with the rows its rule would
// have logged), so the chart and the preview have something to show. Run it
// under an X server (or QT_QPA_PLATFORM=offscreen); it is a maintenance tool,
// not part of the build. The chassis pictures, icons and sound are read from
// beside the executable, where the `resources` target draws them: build it (or
// the whole tree) first, or the console is photographed without its pictures.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "AddressText.h"
#include "DialogRunner.h"
#include "PowerUnits.h"
#include "TFrmLog.h"
#include "TFrmSysUser.h"
#include "TfrmAckComment.h"
#include "TfrmAddDEV.h"
#include "TfrmAddSerVer.h"
#include "TfrmLogRule.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"
#include "TfrmPOC.h"
#include "TfrmRemoteSet.h"
#include "TfrmSysLock.h"
#include "TfrmSysSet.h"
#include "TfrmTrendPreview.h"
#include "tActiveAlarmModel.h"
#include "tActiveAlarmPage.h"
#include "tAlarmRowFilter.h"
#include "tApp.h"
#include "tDeviceTree.h"
#include "tMonitor.h"
#include "tPocPage.h"
#include "tPowerAlarmEval.h"
#include "tRuleStore.h"
#include "tSimServer.h"
#include "tTrendChart.h"
#include "tTrendRecorder.h"
#include "tobjBox.h"

namespace {

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool save(QWidget& w, const QDir& out, const char* name) {
  const QString file = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  const bool ok = w.grab().save(file);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

// `owner` is what the console hands the dialog: the application, or the monitor for the dialogs
// that work on a device.
template <typename Dialog, typename Owner>
bool shootDialog(Owner& owner, QWidget* parent, const QDir& out, const char* name,
                 const std::function<void(Dialog&)>& prepare = {}) {
  auto dlg = std::make_unique<Dialog>(owner, parent);
  if (prepare) prepare(*dlg);
  dlg->show();
  pump(600);
  const bool ok = save(*dlg, out, name);
  dlg->close();
  pump(100);
  return ok;
}

// The chassis whose rule, history and chart the manual shows, and the port with the incidents.
constexpr uint16_t kShownId = 1;
constexpr int kShownPort = 3;
constexpr double kTolerance = 10;  // percent, current and voltage

tDateTime localTime(int64_t unixSeconds) {
  const QDateTime t = QDateTime::fromSecsSinceEpoch(unixSeconds);
  return {t.date().year(), t.date().month(),  t.date().day(),
          t.time().hour(), t.time().minute(), t.time().second()};
}

// The rule the operator would have typed for the chassis: its nominal readings, current and voltage
// within 10 %, power not checked. Written to LOGrule, where the console loads it at its start.
tboxpowalarm makeRule(const MSG_EOC_CURRENT_VOLTAGE_t& nominal, int ports) {
  tboxpowalarm rule;
  rule.devid = kShownId;
  for (int i = 0; i < ports; ++i) {
    tpowalarm& s = rule.fpowalarms[size_t(i)];
    s.alarm_power_Current_v = std::round(countToMilliamps(nominal.Port_Current[size_t(i)]));
    s.alarm_power_Voltage_v = std::round(countToVolts(nominal.Port_Voltage[size_t(i)]));
    s.alarm_power_Current = kTolerance;
    s.alarm_power_Voltage = kTolerance;
    deriveLimits(s, rule.fpowalarmsx[size_t(i)]);
  }
  return rule;
}

// The load on the incident port: an overload about 16 hours ago and a sagging load about 7 hours ago.
double incident(int port, int64_t minutesAgo) {
  if (port != kShownPort) return 1.0;
  if (minutesAgo <= 1000 && minutesAgo > 985) return 1.17;
  if (minutesAgo <= 430 && minutesAgo > 421) return 0.84;
  return 1.0;
}

// A day of readings up to the current minute, four a minute, with the slow swing and the noise of a
// real load, an hour in which the chassis did not answer, and the incidents. Each block goes through
// the live evaluation, so the event log holds the rows the rule would have written then.
void seedHistory(tApp& app, const std::string& ip, int porttype, const MSG_EOC_CURRENT_VOLTAGE_t& nominal) {
  const int ports = pocPortsOf(porttype);
  tboxpowalarm rule = makeRule(nominal, ports);
  saveNewRule(app.db(), rule);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> walk(size_t(ports), 0.0);  // each port's slow random wander, as a share
  const int64_t nowMinute = tTrendRecorder::minuteOf(tTrendRecorder::nowSeconds());
  std::vector<tLogRow> rows;
  for (int64_t ago = 1440; ago >= 1; --ago) {
    if (ago <= 700 && ago > 640) continue;  // off line for an hour
    const int64_t minute = nowMinute - ago;
    for (int s = 0; s < 4; ++s) {
      const int64_t at = minute * 60 + s * 15;
      MSG_EOC_CURRENT_VOLTAGE_t r{};
      for (int k = 0; k < ports; ++k) {
        double& w = walk[size_t(k)];
        w = std::clamp(w + 0.0015 * noise(rng), -0.012, 0.012);
        const double swing = 1 + 0.02 * std::sin(2 * M_PI * double(at) / ((2 + k % 5) * 3600.0) + k) + w;
        const double c =
            nominal.Port_Current[size_t(k)] * (swing + 0.004 * noise(rng)) * incident(k + 1, ago);
        const double v = nominal.Port_Voltage[size_t(k)] * (1 + 0.002 * noise(rng));
        r.Port_Current[size_t(k)] = static_cast<uint16_t>(std::clamp(c, 0.0, 65535.0));
        r.Port_Voltage[size_t(k)] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
      }
      app.trend().fold(kShownId, ports, r, at);
      evalPowerAlarm(
          rule, r, porttype,
          [&](tenvettype kind, int64_t faddr, int32_t port) {
            rows.push_back({ip, faddr, port, kind, 0, localTime(at)});
            return true;
          },
          [](uint16_t, int32_t) {});
    }
    if (minute % 60 == 0) app.trend().flush(minute);
  }
  app.trend().flush(nowMinute);
  app.addlogs(rows);
  std::fprintf(stderr, "history: %zu alarm rows for %s\n", rows.size(), ip.c_str());
}

// Selects the shown rows whose condition contains one of the texts.
void selectRows(tActiveAlarmPage& page, const std::vector<QString>& texts) {
  QItemSelectionModel* sel = page.view()->selectionModel();
  sel->clearSelection();
  for (int r = 0; r < page.shownRows(); ++r) {
    const QString condition = page.cellText(r, tActiveAlarmModel::ColCondition);
    for (const QString& t : texts)
      if (condition.contains(t))
        sel->select(page.proxy()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// Acknowledges the selected rows through the page's button and the comment box, as an operator
// does; the box is photographed with its comment typed when `shot` is given.
void acknowledgeSelected(tActiveAlarmPage& page, const QString& comment, const QDir& out, const char* shot,
                         bool& ok) {
  setDialogHook([&](QDialog& d) {
    auto* box = dynamic_cast<TfrmAckComment*>(&d);
    if (box == nullptr) return int(QDialog::Rejected);
    box->commentEdit()->setText(comment);
    if (shot != nullptr) {
      box->show();
      pump(500);
      ok &= save(*box, out, shot);
      box->hide();
    }
    return int(QDialog::Accepted);
  });
  page.acknowledgeButton()->click();
  setDialogHook({});
  pump(300);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvelion-helpshots OUTDIR\n");
    return 2;
  }
  const QDir bin(QCoreApplication::applicationDirPath());
  if (!bin.exists(QStringLiteral("res/EOC16.jpg"))) {
    std::fprintf(stderr, "no chassis pictures in %s/res: build the target resources first\n",
                 qPrintable(bin.path()));
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  out.mkpath(QStringLiteral("."));
  QFont font(QStringLiteral("Calibri"));
  font.setPointSize(9);
  QApplication::setFont(font);

  tSimOptions opt;
  opt.port = 0;
  opt.devices = 8;
  opt.cardEvery = 0;
  tSimServer sim(opt);
  const uint16_t port = sim.start();
  QTemporaryDir data;
  tApp app(data.path().toStdString(), QCoreApplication::applicationDirPath().toStdString());
  app.setLocalParams(port, 3, 10000, 1);
  const std::optional<tSimChassis> shown = sim.chassis(kShownId);
  if (!shown) return 1;
  const MSG_EOC_CURRENT_VOLTAGE_t nominal = shown->readings();
  seedHistory(app, addrToText(shown->ip()), shown->porttype(), nominal);
  bool ok = true;
  {
    TfrmLogin login(app);
    login.show();
    pump(500);
    ok &= save(login, out, "login");
  }
  if (!app.checkuser("admin", "tulpe")) return 1;

  auto main = std::make_unique<TfrmMain>(app);
  main->resize(1366, 860);
  main->show();
  if (!waitFor([&] { return main->tree()->model()->rowCount(main->serverNode()) == 8; }, 20000)) return 1;
  pump(4000);  // every chassis reports and the first is shown
  ok &= save(*main, out, "main-window");

  tSimEvent trip;
  trip.kind = tSimEventKind::Trip;
  trip.id = 1;
  trip.port = 2;
  sim.inject(trip);
  tSimEvent lose;
  lose.kind = tSimEventKind::LoseLink;
  lose.id = 4;
  lose.port = 3;
  sim.inject(lose);
  pump(3000);
  ok &= save(*main, out, "main-alarm");

  // More alarms: a chassis lost and the shown chassis' port drawing far more than its rule allows.
  tSimEvent lost;
  lost.kind = tSimEventKind::Lost;
  lost.id = 6;
  sim.inject(lost);
  tSimEvent overload;
  overload.kind = tSimEventKind::Reading;
  overload.id = kShownId;
  overload.port = kShownPort;
  overload.quantity = tSimQuantity::Current;
  overload.value = countToMilliamps(nominal.Port_Current[kShownPort - 1]) * 1.3;
  sim.inject(overload);
  tActiveAlarmPage& alarms = *main->alarmPage();
  auto has = [&](const QString& text) {
    for (int r = 0; r < alarms.shownRows(); ++r)
      if (alarms.cellText(r, tActiveAlarmModel::ColCondition).contains(text)) return true;
    return false;
  };
  if (!waitFor([&] { return has(QStringLiteral("Offline")) && has(QStringLiteral("POC-3")); }, 20000)) {
    std::fprintf(stderr, "the alarms did not arrive\n");
    return 1;
  }
  pump(1500);
  for (int r = 0; r < alarms.shownRows(); ++r)
    std::fprintf(stderr, "alarm row: %s | %s | %s\n",
                 qPrintable(alarms.cellText(r, tActiveAlarmModel::ColDevice)),
                 qPrintable(alarms.cellText(r, tActiveAlarmModel::ColAddress)),
                 qPrintable(alarms.cellText(r, tActiveAlarmModel::ColCondition)));
  // Someone has seen the lost chassis and the tripped port; the rest waits.
  selectRows(alarms, {QStringLiteral("Offline")});
  acknowledgeSelected(alarms, QStringLiteral("truck on site"), out, "ack-comment", ok);
  selectRows(alarms, {QStringLiteral("2 no signal")});
  acknowledgeSelected(alarms, QStringLiteral("port 2 camera replaced"), out, nullptr, ok);
  alarms.view()->clearSelection();
  if (auto* lower = main->findChild<QSplitter*>(QStringLiteral("LowerPane"))) lower->setSizes({160, 190});
  pump(1200);
  ok &= save(*main, out, "main-alarms");
  ok &= save(alarms, out, "alarm-page");
  if (auto* lower = main->findChild<QSplitter*>(QStringLiteral("LowerPane"))) lower->setSizes({220, 200});

  // A wide window shows the trend chart at its most readable.
  main->resize(1720, 900);
  main->pages()->setCurrentIndex(1);
  pump(2500);  // the PoC page asks for readings every two seconds
  main->pocPage()->grid()->setCurrentCell(kShownPort - 1, 1);
  pump(4500);
  ok &= save(*main, out, "main-poc");
  if (auto* chart = main->findChild<tTrendChart*>()) ok &= save(*chart, out, "trend-chart");
  main->pages()->setCurrentIndex(0);
  main->resize(1366, 860);
  pump(300);

  QWidget* parent = main.get();
  tMonitor& monitor = main->monitor();
  const uint64_t cur = monitor.current();  // the chassis the pages show, as the tree's popup edits it
  ok &= shootDialog<TfrmSysLock>(app, parent, out, "lock");
  ok &= shootDialog<TFrmSysUser>(app, parent, out, "users");
  ok &= shootDialog<TFrmLog>(app, parent, out, "event-log");
  ok &= shootDialog<TfrmSysSet>(app, parent, out, "local-parameter");
  ok &= shootDialog<TfrmAddSerVer>(app, parent, out, "server-address");
  ok &= shootDialog<TfrmAddDEV>(monitor, parent, out, "add-device", [](TfrmAddDEV& d) { d.setbox(0); });
  ok &= shootDialog<TfrmAddDEV>(monitor, parent, out, "edit-device", [cur](TfrmAddDEV& d) { d.setbox(cur); });
  ok &= shootDialog<TfrmRemoteSet>(monitor, parent, out, "network-settings",
                                   [cur](TfrmRemoteSet& d) { d.setfbox(cur); });
  ok &= shootDialog<TfrmPOC>(monitor, parent, out, "poc-ports");
  ok &= shootDialog<TfrmLogRule>(monitor, parent, out, "alarm-rule");
  {
    // "Preview" runs its dialog modally: it is photographed from a timer while it is open.
    TfrmLogRule rule(monitor, parent);
    rule.show();
    pump(1500);
    QTimer::singleShot(2500, &rule, [&] {
      if (auto* preview = rule.findChild<TfrmTrendPreview*>()) {
        ok &= save(*preview, out, "rule-preview");
        preview->reject();
      } else {
        ok = false;
      }
    });
    rule.previewButton()->click();
    rule.close();
    pump(100);
  }

  // The server goes quiet: its alarm row joins the others and the values that are no longer live are veiled.
  tSimEvent quiet;
  quiet.kind = tSimEventKind::Silent;
  quiet.value = 20;
  sim.inject(quiet);
  if (waitFor([&] { return has(QStringLiteral("Server Offline")); }, 20000)) {
    pump(1500);
    ok &= save(*main, out, "link-down");
  } else {
    std::fprintf(stderr, "the server link did not go down\n");
    ok = false;
  }
  main->close();
  main.reset();
  sim.stop();
  return ok ? 0 : 1;
}
