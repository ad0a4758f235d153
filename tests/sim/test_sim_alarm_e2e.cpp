// End to end with the real application object: the simulator's reading leaves
// its band, the registry's PoC worker queries it, the evaluation writes exactly
// one event row and posts one alarm; the reading returns and one clearing row
// follows. Runs in a private working directory (SysDb.dat is created there).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "EventKinds.h"
#include "Notification.h"
#include "PowerUnits.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tHeadlessReceiver.h"
#include "tSimServer.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;

namespace {
class tWorkDir {
 public:
  tWorkDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-sim-e2e-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fpath = tmpl;
  }
  ~tWorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(fpath, ec);
  }
  const std::filesystem::path& path() const { return fpath; }

 private:
  std::filesystem::path fpath;
};

struct tRow {
  int64_t faddr, fport;
  std::string fip;
};

std::vector<tRow> rowsOf(tApp& app, tenvettype kind) {
  auto hold = app.db().lock();
  auto r = app.db().query("select fip, faddr, fport from SysLOG where fevent=?1", {int64_t{kind}});
  std::vector<tRow> rows;
  for (r.first(); !r.eof(); r.next()) {
    rows.push_back({r.fieldAsInteger("faddr"), r.fieldAsInteger("fport"), r.fieldAsString("fip")});
  }
  return rows;
}

size_t countOf(const std::vector<tNotification>& v, uint16_t code) {
  return std::count_if(v.begin(), v.end(), [&](const tNotification& n) { return n.code == code; });
}
}  // namespace

TEST(SimAlarmEndToEnd, ReadingLeavingItsBandLogsOneAlarmAndOneReturn) {
  tWorkDir dir;
  tSimOptions o;
  o.port = 0;
  o.devices = 8;
  o.cardEvery = 0;
  tSimServer sim(o);
  const uint16_t port = sim.start();
  const double nominal = sim.chassis(1)->nominalCurrent(3);

  tApp app(dir.path());
  auto inbox = std::make_shared<tHeadlessReceiver>();
  app.notifier().setReceiver(tReceiver::Main, inbox);
  app.setServerIp("127.0.0.1");
  app.setLocalParams(port, app.sysrun().offtime, app.sysrun().logclear, app.sysrun().querytime);
  // Chassis 1, port 3: current within 20 % of its nominal value; voltage and power unchecked.
  pboxpowalarms rule = app.insertrule();
  rule->devid = 1;
  rule->fpowalarms[2].alarm_power_Current = 20;
  rule->fpowalarms[2].alarm_power_Current_v = nominal;
  deriveLimits(rule->fpowalarms[2], rule->fpowalarmsx[2]);

  tobjBoxMen& reg = app.createRegistry();
  app.start();
  ASSERT_TRUE(inbox->waitFor(
      [](auto& v) {
        return std::any_of(v.begin(), v.end(),
                           [](auto& n) { return n.code == NTF_CMD_REPLY && n.wParam == 14; });
      },
      5s));
  // The reading leaves its band before the first query: the first evaluated block raises the alarm.
  tSimEvent high;
  high.kind = tSimEventKind::Reading;
  high.id = 1;
  high.port = 3;
  high.quantity = tSimQuantity::Current;
  high.value = 900;
  sim.inject(high);
  reg.startdev();

  ASSERT_TRUE(inbox->waitForCode(NTF_POW_C_ALARM, 8s));
  uint64_t dev1 = 0;
  {
    auto held = reg.lock();
    dev1 = reg.findboxbyframe(1)->handle();
  }
  auto alarms = rowsOf(app, entpow_c);
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].fport, 3);
  EXPECT_EQ(alarms[0].fip, "192.168.1.1");
  EXPECT_EQ(alarms[0].faddr, currentToNanoamps(simCurrentCount(900)));

  tSimEvent normal = high;
  normal.quantity = tSimQuantity::Normal;
  sim.inject(normal);
  ASSERT_TRUE(inbox->waitForCode(NTF_POW_C_CLEAR, 8s));

  auto notes = inbox->all();
  EXPECT_EQ(countOf(notes, NTF_POW_C_ALARM), 1u);  // later out-of-band blocks raised nothing more
  EXPECT_EQ(countOf(notes, NTF_POW_C_CLEAR), 1u);
  EXPECT_EQ(countOf(notes, NTF_POW_V_ALARM) + countOf(notes, NTF_POW_P_ALARM), 0u);
  for (auto& n : notes) {
    if (n.code == NTF_POW_C_ALARM || n.code == NTF_POW_C_CLEAR) {
      EXPECT_EQ(n, (tNotification{n.code, dev1, 3}));
    }
  }
  EXPECT_EQ(rowsOf(app, entpow_c).size(), 1u);
  auto back = rowsOf(app, entpow_c_r);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].fport, 3);
  EXPECT_NEAR(back[0].faddr / 1e6, nominal, nominal * 0.2);
}
