/*
 * Checks the current-alarm path of one device. The fixture builds an application, a registry and a
 * device whose rule puts a current band on port 16 (array index 15). It then feeds current-voltage
 * blocks to the device under the registry lock. Raising and clearing an alarm must each write one
 * SysLOG row and send one notification to the headless receiver. A failed log write must leave the
 * alarm state unchanged while later blocks are still handled.
 */
#include <gtest/gtest.h>

#include "EventKinds.h"
#include "Notification.h"
#include "PowerUnits.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"
#include "tHeadlessReceiver.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

// A device of port type 1 bound to a rule whose port 16 current band is [900, 1100] counts.
class AppPowerAlarm : public ::testing::Test {
 protected:
  AppPowerAlarm() {
    app.notifier().setReceiver(tReceiver::Main, sink);
    tbox record;
    record.Id = 12;
    record.ip = "10.1.1.12";
    record.Version = 0x0100;
    // The registry is created and held locked before the box is built on it, as receive() also
    // locks it around recvcurvol.
    auto held = app.createRegistry().lock();
    box = std::make_unique<tobjBox>(record, *app.registry());
    rule = app.insertrule();
    rule->devid = 12;
    // Index 15 is the entry that log rows and notifications report as port 16.
    rule->fpowalarms[15].alarm_power_Current = 10;
    rule->fpowalarmsx[15].alarm_power_Current_v = 1100;
    rule->fpowalarmsx[15].alarm_power_Current_vx = 900;
    // initpow runs after the rule exists; the first test expects powalarms() to return exactly
    // this rule.
    box->initpow();
  }
  ~AppPowerAlarm() override { box.reset(); }

  void receive(uint16_t current16) {
    MSG_EOC_CURRENT_VOLTAGE_t block;
    // Only port 16's current is set; every other field of the block keeps its default.
    block.Port_Current[15] = current16;
    auto held = app.registry()->lock();
    box->recvcurvol(block.bytes());
  }
  std::vector<tNotification> powerNotifications() {
    std::vector<tNotification> out;
    for (const tNotification& n : sink->take()) {
      // NTF_POC_VALUES is skipped because it is not an alarm transition, so only raise and clear
      // notifications are compared.
      if (n.code != NTF_POC_VALUES) out.push_back(n);
    }
    return out;
  }

  tTempDir dir;
  tApp app{dir.path()};
  std::shared_ptr<tHeadlessReceiver> sink = std::make_shared<tHeadlessReceiver>();
  std::unique_ptr<tobjBox> box;
  pboxpowalarms rule = nullptr;
};

TEST_F(AppPowerAlarm, TransitionsAreLoggedWithTheDeviceAndAnnounced) {
  ASSERT_EQ(box->powalarms(), rule);
  // 1200 is above the upper bound 1100 and raises the alarm, 1300 is still out of band and adds
  // nothing, and 1000 lies inside [900, 1100] and clears it: two rows, two notifications.
  receive(1200);
  receive(1300);
  receive(1000);
  tDbResult r = app.db().query("select * from SysLOG order by Id");
  ASSERT_EQ(r.count(), 2u);
  EXPECT_EQ(std::tuple(r.fieldAsString("fip"), r.fieldAsInteger("faddr"), r.fieldAsInteger("fport"),
                       r.fieldAsInteger("fevent"), r.fieldAsInteger("flevel")),
            std::tuple(std::string("10.1.1.12"), currentToNanoamps(1200), int64_t{16}, int64_t{entpow_c},
                       int64_t{0}));
  r.next();
  EXPECT_EQ(r.fieldAsInteger("fevent"), entpow_c_r);
  const std::vector<tNotification> expected{{NTF_POW_C_ALARM, box->handle(), 16},
                                            {NTF_POW_C_CLEAR, box->handle(), 16}};
  EXPECT_EQ(powerNotifications(), expected);
}

TEST_F(AppPowerAlarm, FailedLogWriteLeavesStateAndReceiveGoesOn) {
  // Without the table the log write fails.
  app.db().execsql("drop table SysLOG");
  receive(1200);
  EXPECT_EQ(rule->alarmstatus_C[15], 0);
  EXPECT_TRUE(powerNotifications().empty());
  app.db().execsql(
      "CREATE TABLE SysLOG ([Id] INTEGER PRIMARY KEY,[fip] VARCHAR (15),[faddr] INTEGER,[fport] INTEGER, "
      "[fevent] "
      "INTEGER, [flevel] INTEGER,[ftime] datetime );");
  // The state stayed clear, so 1250 (still above 1100) raises the alarm now, writing the only row.
  receive(1250);
  EXPECT_EQ(rule->alarmstatus_C[15], 1);
  EXPECT_EQ(powerNotifications().size(), 1u);
  EXPECT_EQ(app.logRowCount(), 1);
}

}  // namespace
