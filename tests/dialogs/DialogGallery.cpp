// Opens one dialog with sample data for a person (or a screenshot) to look at:
//   dialog-gallery <login|lock|users|log|log-sites|audit|audit-sites|adddev|moddev|server|sysset|remote|
//                   poc|rule|password|preview|sites|site>  [seconds]
// It works in a temporary directory and closes itself after the given time (default 3 s).
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <fstream>
#include <memory>

#include "ByteIO.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "TFrmAudit.h"
#include "TFrmLog.h"
#include "TFrmSysUser.h"
#include "TfrmAddDEV.h"
#include "TfrmAddSerVer.h"
#include "TfrmLogRule.h"
#include "TfrmLogin.h"
#include "TfrmNewPassword.h"
#include "TfrmPOC.h"
#include "TfrmRemoteSet.h"
#include "TfrmSiteEdit.h"
#include "TfrmSites.h"
#include "TfrmSysLock.h"
#include "TfrmSysSet.h"
#include "TfrmTrendPreview.h"
#include "WireRecords.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tClientDb.h"
#include "tMonitor.h"
#include "tPassword.h"
#include "tTrendSource.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {
// Starts the application and fills a fresh registry with one device, fed as frames from the server
// would be: the list reply that creates it, its info with an EoC status, then its port currents
// and voltages. It ends by making that device the current one, which the device dialogs read
// through the monitor.
void loadSampleDevice(tApp& app) {
  app.start();
  tobjBoxMen& reg = app.createRegistry();
  Box_Info_t info;
  info.Id = 1;
  info.fname = "North rack";
  info.ip = {192, 168, 1, 200};
  info.SubMask = {255, 255, 255, 0, 0, 0};
  info.GatewayAddr = {192, 168, 1, 1};
  info.Version = 0x0800;
  // The list payload is a 2-byte count followed by one Box_Info_t record per device, so wr16
  // writes the count 1 at offset 0 and the record is encoded from offset 2.
  std::vector<uint8_t> list(2 + Box_Info_t::size);
  wr16(list, 0, 1);
  info.encode(std::span(list).subspan(2));
  // The list frame goes out with trailer 0, and the two frames about the device that follow use
  // trailer 1.
  reg.recvdata(buildframe(CMD_RES_LIST, list, 0));
  // The device-info payload is the device's own record followed directly by the EoC status bytes.
  std::vector<uint8_t> payload = info.bytes();
  MSG_EOC_STATUS_t s;
  s.PoC_ConfigStatus = 0x0005;
  const auto sb = s.bytes();
  payload.insert(payload.end(), sb.begin(), sb.end());
  reg.recvdata(buildframe(CMD_DEV_INFO, payload, 1));
  MSG_EOC_CURRENT_VOLTAGE_t r;
  // Each port gets its own current, from 1000 for port 0 to 1000 + 37 × 15 = 1555 for port 15, and
  // every port reads 9000 for voltage.
  for (size_t i = 0; i < 16; ++i) {
    r.Port_Current[i] = static_cast<uint16_t>(1000 + 37 * i);
    r.Port_Voltage[i] = 9000;
  }
  reg.recvdata(buildframe(CMD_POC_CURRENT_VOLTAGE, r.bytes(), 1));
  // Index 0 is the registry's first device, the same lookup that DialogTest::device(index) makes.
  reg.setcurbox(reg.getobjboxbyid(0));
}

// Inserts 14 rows straight into SysLOG, one for each event kind listed, all dated today. Row n is
// timed 08:(10+n), so they run from 08:11 to 08:24.
void addSampleLogs(tApp& app) {
  const std::string day = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
  const struct {
    int kind;
    int64_t faddr;
    int port, level;
  } rows[] = {{0, 0, 0, 0},  {1, 0, 0, 0},
              {2, 0, 0, 0},  {5, 3, 0, 0},
              {6, 3, 0, 1},  {17, 1, 2, 0},
              {18, 4, 3, 1}, {19, 0, 0, 0},
              {20, 0, 0, 0}, {21, 0, 9, 1},
              {22, 0, 3, 0}, {23, 52515000, 1, 0},
              {26, 0, 2, 0}, {24, 6400000000000, 16, 0}};
  // Ids start at 1, because the counter is bumped before its first use.
  int id = 0;
  for (const auto& r : rows) {
    ++id;
    // Kind 0 rows carry "admin" as their source and all other kinds carry the device address. A
    // faddr of 0 is replaced by 1234500000, so only the rows that give their own faddr differ.
    app.db().execsql(
        "insert into SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,?2,?3,?4,?5,?6,?7)",
        {int64_t{id}, r.kind == 0 ? std::string("admin") : std::string("192.168.1.200"),
         r.faddr ? r.faddr : int64_t{1234500000}, int64_t{r.port}, int64_t{r.kind}, int64_t{r.level},
         day + " 08:" + std::to_string(10 + id) + ":00"});
  }
}
// Rows of two further sites beside the first one's: "east-hall" of sys.ini and "old", since removed.
void addSiteLogs(tApp& app) {
  const QDate d = QDate::currentDate();
  // Builds today's date at 09:minute, so these rows sort after the 08:xx rows from addSampleLogs.
  const auto at = [&](int minute) { return tDateTime{d.year(), d.month(), d.day(), 9, minute, 0}; };
  // The third row reuses the first site's device address under "east-hall". Rows can therefore
  // only be told apart by their last field, the site key.
  app.db().log().addRows(std::vector<tLogRow>{{"10.20.0.15", 0, 0, 1, 0, at(5), "east-hall"},
                                              {"10.20.0.15", 3, 0, 4, 0, at(6), "east-hall"},
                                              {"192.168.1.200", 0, 0, 2, 0, at(7), "east-hall"},
                                              {"10.9.0.4", 0, 0, 19, 0, at(8), "old"}});
}

// Writes two entries through the four-argument write with no site. When sites is true it adds two
// more whose first argument names the site "east-hall".
void addSampleAudit(tApp& app, bool sites) {
  tAuditTrail& a = app.audit();
  a.write("admin", "Login", "admin");
  a.write("op", "Acknowledge", "North rack (192.168.1.200)", "comment: truck on site");
  if (!sites) return;
  a.write("east-hall", "admin", "PoC port", "Hall 2 (10.20.0.15)", "port 3 off");
  a.write("east-hall", "op", "Silence", "Alarm sound", "15 minutes");
}

// Three sites and a section that is none, as an administrator may have left sys.ini.
void writeSampleSites(const tApp& app) {
  // The sections differ in what they give: lab_2 has no Name, and north has only a ServerIP. The
  // split "West " "depot" literals join into the single name "West depot".
  std::ofstream(app.workdir() / "sys.ini")
      << "[sys]\nServerIP=127.0.0.1\n\n[site.east-hall]\nName=East hall\nServerIP=10.20.0.2\nPort=8088\n\n"
         "[site.west]\nName=West "
         "depot\nServerIP=10.30.0.2\nPort=9000\n\n[site.lab_2]\nServerIP=192.168.50.7\n"
         "Port=8088\n\n[site.north]\nServerIP=10.40.0.2\n";
}
}  // namespace

// Picks a dialog by its first argument, fills the temporary working directory with the data that
// dialog needs, shows it at a fixed spot and closes it after the given number of seconds. The
// password cost is set before tApp is built, as DialogTest's constructor also does.
int main(int argc, char** argv) {
  QTemporaryDir dir;
  setPasswordCostForTesting(true);
  tApp app(dir.path().toStdString());
  tMonitor monitor(app);
  QApplication qapp(argc, argv);
  const QString which = argc > 1 ? argv[1] : "login";
  // atoi yields 0 for a second argument that is not a number, so the close timer then fires as
  // soon as exec's event loop runs.
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
  app.checkuser("admin", "tulpe");

  std::unique_ptr<QDialog> dlg;
  if (which == "login") {
    dlg = std::make_unique<TfrmLogin>(app);
  } else if (which == "lock") {
    dlg = std::make_unique<TfrmSysLock>(app);
  } else if (which == "users") {
    // Users 1 to 3 get groups 1, 2 and 0 from i % 3, and all share the password "pw". Each user is
    // added both to the application's list and as a SysUser row.
    for (int i = 1; i <= 3; ++i) {
      tuser& u = app.adduser();
      u = {i, i % 3, "user" + std::to_string(i), hashPassword("pw")};
      app.db().execsql("insert into SysUser(Id,usergroup,username,password) values (?1,?2,?3,?4)",
                       {int64_t{u.id}, int64_t{u.usergroup}, u.username, u.password});
    }
    dlg = std::make_unique<TFrmSysUser>(app);
  } else if (which == "log") {
    addSampleLogs(app);
    auto log = std::make_unique<TFrmLog>(app);
    // The query runs before exec, so the table already holds the sample rows when the dialog
    // appears.
    log->query();
    dlg = std::move(log);
  } else if (which == "log-sites") {
    writeSampleSites(app);
    addSampleLogs(app);
    addSiteLogs(app);
    auto log = std::make_unique<TFrmLog>(app);
    log->query();
    dlg = std::move(log);
  } else if (which == "audit" || which == "audit-sites") {
    if (which == "audit-sites") writeSampleSites(app);
    addSampleAudit(app, which == "audit-sites");
    dlg = std::make_unique<TFrmAudit>(app.audit(), app.siteConfig().read().sites);
  } else if (which == "adddev" || which == "moddev") {
    loadSampleDevice(app);
    auto d = std::make_unique<TfrmAddDEV>(monitor);
    // adddev passes 0 and so opens empty, while moddev passes the device that loadSampleDevice
    // made current.
    d->setbox(which == "moddev" ? monitor.current() : 0);
    dlg = std::move(d);
  } else if (which == "server") {
    auto d = std::make_unique<TfrmAddSerVer>(app);
    d->setServerAddr("127.0.0.1");
    dlg = std::move(d);
  } else if (which == "sysset") {
    dlg = std::make_unique<TfrmSysSet>(app);
  } else if (which == "remote") {
    loadSampleDevice(app);
    auto d = std::make_unique<TfrmRemoteSet>(monitor);
    d->setfbox(monitor.current());
    dlg = std::move(d);
  } else if (which == "poc") {
    loadSampleDevice(app);
    dlg = std::make_unique<TfrmPOC>(monitor);
  } else if (which == "rule") {
    loadSampleDevice(app);
    auto d = std::make_unique<TfrmLogRule>(monitor);
    // The call waits 100 ms so it runs inside exec's event loop once the dialog is shown. Because
    // the timer's context is the dialog, the call is dropped if the dialog is already gone.
    QTimer::singleShot(100, d.get(), [p = d.get()] { p->proposeDefaults(); });
    dlg = std::move(d);
  } else if (which == "password") {
    dlg = std::make_unique<TfrmNewPassword>(app);
  } else if (which == "preview") {
    const tTrendPort port{1, "192.168.1.200", "North rack", 1, 1, {}};
    dlg = std::make_unique<TfrmTrendPreview>(app, port, std::array<tpowalarm, 16>{});
  } else if (which == "sites") {
    writeSampleSites(app);
    dlg = std::make_unique<TfrmSites>(app);
  } else if (which == "site") {
    // The editor after Save found the address taken.
    static const tSiteConfig config(app.workdir() / "sys.ini", "127.0.0.1", 8088);
    auto d = std::make_unique<TfrmSiteEdit>(
        config, tSiteEntry{"", "", "", 8088}, false,
        std::vector<tSiteEntry>{{"east-hall", "East hall", "10.20.0.2", 8088}});
    d->keyEdit()->setText("south");
    d->nameEdit()->setText("South yard");
    d->addrEdit()->setText("10.20.0.2");
    QTimer::singleShot(100, d.get(), [p = d.get()] { p->saveButton()->click(); });
    dlg = std::move(d);
  } else {
    // An unknown name ends the program with exit code 2 and shows nothing.
    return 2;
  }
  dlg->move(20, 20);
  // The lambda holds dlg by reference, which stays valid because exec returns before main leaves
  // this scope.
  QTimer::singleShot(seconds * 1000, &qapp, [&] { dlg->done(0); });
  dlg->exec();
  dlg.reset();
  return 0;
}
