// The monitoring engine without a window: frames and notifications in, event
// rows, log rows, alarm conditions and signals out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ByteIO.h"
#include "Commands.h"
#include "DeviceListFrames.h"
#include "EventKinds.h"
#include "FrameCodec.h"
#include "Notification.h"
#include "StatusEntries.h"
#include "tActiveAlarms.h"
#include "tAlarmControl.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tChatterSettings.h"
#include "tCoreTestSupport.h"
#include "tMonitor.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

struct tRowSeen {
  std::string fip;
  int64_t faddr, fport;
  int fevent, flevel;
  bool operator==(const tRowSeen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const tRowSeen& r) {
  return os << r.fip << " " << r.faddr << "/" << r.fport << " ev " << r.fevent << " lv " << r.flevel;
}

MSG_EOC_STATUS_t healthy() {
  MSG_EOC_STATUS_t s;
  s.P1.link = s.P2.link = s.P3.link = 1;
  s.FarEnd_EoC_Present = 0x0F;
  s.PoC_SupplyStatus = 0xFFFF;
  s.PoC_ConfigStatus = 0xFFFF;
  return s;
}

// Every entry of the record in the other state: set bits cleared, clear bits set, links down or up.
MSG_EOC_STATUS_t inverted(const MSG_EOC_STATUS_t& s) {
  MSG_EOC_STATUS_t out = s;
  out.FarEnd_EoC_Present = static_cast<uint8_t>(~s.FarEnd_EoC_Present);
  out.PoC_SupplyStatus = static_cast<uint16_t>(~s.PoC_SupplyStatus);
  out.P1.link = s.P1.link != 0 ? 0 : 1;
  out.P2.link = s.P2.link != 0 ? 0 : 1;
  out.P3.link = s.P3.link != 0 ? 0 : 1;
  return out;
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bound socket that never listens: the workers' connections are refused and they stay quiet.
    fport = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fport, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fport, reinterpret_cast<sockaddr*>(&a), &len), 0);
    {
      tApp seed(dir.path());
      seed.setLocalParams(ntohs(a.sin_port), 3600, 10000, 1);
    }
    app = std::make_unique<tApp>(dir.path());
    app->setServiceUser("service");
    app->addLogObserver([this](const tLogRow& r) {
      logged.push_back({r.fip, r.faddr, r.fport, r.fevent, r.flevel});
    });
    monitor = std::make_unique<tMonitor>(*app);
    monitor->alarms().setAudible(false);
    QObject::connect(monitor.get(), &tMonitor::rowsAdded,
                     [this](const std::vector<tEventRow>& rows) { bursts.push_back(rows); });
    monitor->start();
    logged.clear();
    bursts.clear();
  }
  void TearDown() override {
    monitor.reset();
    app.reset();
    if (fport >= 0) ::close(fport);
  }

  void pump() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }
  void frame(uint16_t cmd, const std::vector<uint8_t>& payload, uint16_t trailer = 0) {
    app->registry()->recvdata(buildframe(cmd, payload, trailer));
    pump();
  }
  void loadDevices(const std::vector<int>& porttypes) { frame(CMD_RES_LIST, deviceListPayload(porttypes)); }
  void status(uint16_t id, const MSG_EOC_STATUS_t& s) { frame(CMD_EOC_STATUS, s.bytes(), id); }
  tobjBox& device(uint16_t id) {
    tobjBoxMen& reg = *app->registry();
    for (int i = 0; i < reg.count(); ++i)
      if (reg.getobjboxbyid(i)->boxRD().Id == id) return *reg.getobjboxbyid(i);
    throw std::runtime_error("no device");
  }
  size_t alarmCount() { return monitor->alarms().alarms().count(); }

  tTempDir dir;
  int fport = -1;
  std::unique_ptr<tApp> app;
  std::unique_ptr<tMonitor> monitor;
  std::vector<tRowSeen> logged;
  std::vector<std::vector<tEventRow>> bursts;
};

// Every port type: a status with every entry turned over gives one row per entry in the table's
// order, the fault count, one alarm per entry that is an alarm, and the device's new state.
TEST_F(MonitorTest, StatusChangeOfEveryPortTypeGivesRowsInTableOrder) {
  for (int type = 1; type <= 8; ++type) {
    SCOPED_TRACE("port type " + std::to_string(type));
    if (type > 1) {
      TearDown();  // a fresh application object and monitor on the same data folder
      SetUp();
    }
    loadDevices({type});
    status(1, healthy());
    logged.clear();
    bursts.clear();
    const size_t before = alarmCount();
    std::vector<tDeviceView> changed;
    QObject::connect(monitor.get(), &tMonitor::deviceChanged,
                     [&](const tDeviceView& v) { changed.push_back(v); });
    const MSG_EOC_STATUS_t bad = inverted(healthy());
    status(1, bad);

    const auto entries = entriesOf(layoutOf(type));
    std::vector<tRowSeen> expected;
    int faults = 0;
    long alarms =
        0;  // the change in the device's alarms: entries that are alarms, unhealthy after less before
    for (const tStatusEntry& e : entries) {
      if (!entryChanged(healthy(), bad, e)) continue;
      const int on = entryOn(bad, e) ? 1 : 0;
      expected.push_back({"192.168.1.1", e.group, e.k, statusEventOf(type), on});
      faults = on ? std::max(faults - 1, 0) : faults + 1;
    }
    for (const tStatusEntry& e : entries)
      if (e.alarm) alarms += (entryOn(bad, e) ? 0 : 1) - (entryOn(healthy(), e) ? 0 : 1);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(logged, expected);
    ASSERT_EQ(bursts.size(), 1u) << "one burst, one list update";
    ASSERT_EQ(bursts[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(bursts[0][i].a, expected[i].faddr);
      EXPECT_EQ(bursts[0][i].k, expected[i].fport);
      EXPECT_EQ(bursts[0][i].flag, expected[i].flevel);
    }
    EXPECT_EQ(static_cast<int>(device(1).nerror()), faults);
    EXPECT_EQ(static_cast<long>(alarmCount()) - static_cast<long>(before), alarms);
    ASSERT_EQ(changed.size(), 1u);
    const tDeviceView& view = changed[0];
    EXPECT_EQ(view.handle, device(1).handle());
    EXPECT_EQ(view.fault(), faults > 0);
  }
}

// Lost and found, the server link going down and up: rows, alarm conditions and signals.
TEST_F(MonitorTest, LostFoundAndLinkRowsAndAlarms) {
  loadDevices({1});
  status(1, healthy());
  logged.clear();
  std::vector<bool> link;
  QObject::connect(monitor.get(), &tMonitor::serverLink, [&](bool on) { link.push_back(on); });
  struct tStep {
    const char* what;
    std::function<void()> act;
    tRowSeen row;
    size_t alarms;
  };
  const std::vector<tStep> steps = {
      {"lost", [&] { frame(CMD_DEV_LOST, {}, 1); }, {"192.168.1.1", 0, 0, entBoxOff, 0}, 1},
      {"found", [&] { status(1, healthy()); }, {"192.168.1.1", 0, 0, entBoxOn, 0}, 0},
      {"link down",
       [&] {
         app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, 0, 0);
         pump();
       },
       {"127.0.0.1", 1, 1, entServerOff, 0},
       1},
      {"link up",
       [&] {
         app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, 1, 0);
         pump();
       },
       {"127.0.0.1", 1, 1, entServerOn, 0},
       0},
  };
  for (const tStep& s : steps) {
    SCOPED_TRACE(s.what);
    logged.clear();
    s.act();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], s.row);
    EXPECT_EQ(alarmCount(), s.alarms);
  }
  EXPECT_EQ(link, (std::vector<bool>{false, true}));
}

// Acknowledging everything clears the fault counts of the devices on line and tells their new state.
TEST_F(MonitorTest, ConfirmAllClearsFaultsAndAcknowledges) {
  loadDevices({1, 1});
  status(1, healthy());
  status(2, healthy());
  MSG_EOC_STATUS_t bad = healthy();
  bad.PoC_SupplyStatus = 0xFFFE;
  status(1, bad);
  ASSERT_EQ(device(1).nerror(), 1u);
  ASSERT_EQ(monitor->alarms().alarms().unacknowledgedCount(), 1u);
  std::vector<tDeviceView> changed;
  QObject::connect(monitor.get(), &tMonitor::deviceChanged,
                   [&](const tDeviceView& v) { changed.push_back(v); });
  monitor->confirmAll(QStringLiteral("seen"));
  EXPECT_EQ(device(1).nerror(), 0u);
  EXPECT_EQ(monitor->alarms().alarms().unacknowledgedCount(), 0u);
  EXPECT_EQ(monitor->alarms().alarms().count(), 1u) << "acknowledged, still active";
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_FALSE(changed[0].fault());
}

// While the server link is down nothing is known of the chassis: their alarms are suppressed under
// the link's, those that arrive meanwhile too, and the ones still holding come back with the link.
TEST_F(MonitorTest, LinkDownSuppressesTheChassisAlarmsUntilItReturns) {
  loadDevices({1, 1});
  status(1, healthy());
  status(2, healthy());
  MSG_EOC_STATUS_t bad = healthy();
  bad.PoC_SupplyStatus = 0xFFFE;
  status(2, bad);
  tActiveAlarms& a = monitor->alarms().alarms();
  ASSERT_EQ(a.count(), 1u);
  EXPECT_TRUE(monitor->linkOnline());
  const auto link = [&](bool up) {
    app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, up ? 1 : 0, 0);
    pump();
  };
  link(false);
  EXPECT_FALSE(monitor->linkOnline());
  const tActiveAlarm* linkRow = a.findKey({0, tAlarmCause::ServerLink, 0, 0});
  ASSERT_NE(linkRow, nullptr);
  const uint64_t linkId = linkRow->id;
  EXPECT_EQ(a.suppressedCount(linkId), 1u);
  frame(CMD_DEV_LOST, {}, 1);  // arrives under the link
  EXPECT_EQ(a.suppressedCount(linkId), 2u);
  EXPECT_EQ(a.stateCount(tAlarmState::Suppressed), 2u);
  EXPECT_EQ(a.unacknowledgedCount(), 1u) << "only the link waits for the operator";
  link(true);
  EXPECT_TRUE(monitor->linkOnline());
  EXPECT_EQ(a.find(linkId), nullptr);
  EXPECT_EQ(a.count(), 2u);
  EXPECT_EQ(a.stateCount(tAlarmState::Suppressed), 0u);
  EXPECT_EQ(a.unacknowledgedCount(), 2u);
  for (const tActiveAlarm& r : a.rows()) EXPECT_GT(r.id, linkId) << "came back as new rows";
}

// An acknowledgement for a while lapses while the alarm still holds, and the trail says so.
TEST_F(MonitorTest, AcknowledgementForAWhileLapsesIntoTheAuditTrail) {
  auto now = std::chrono::system_clock::now();
  monitor->alarms().setClock([&now] { return now; });
  loadDevices({1});
  status(1, healthy());
  MSG_EOC_STATUS_t bad = healthy();
  bad.PoC_SupplyStatus = 0xFFFE;
  status(1, bad);
  tActiveAlarms& a = monitor->alarms().alarms();
  ASSERT_EQ(a.count(), 1u);
  const uint64_t id = a.rows().front().id;
  monitor->alarms().acknowledge({id}, QStringLiteral("crew out"), std::chrono::hours(8));
  EXPECT_TRUE(a.find(id)->acknowledged);
  now += std::chrono::hours(8);
  a.poll();
  EXPECT_FALSE(a.find(id)->acknowledged);
  pump();  // expiries are audited together at the end of the turn
  const auto rows = app->audit().read(tDateTime::now().addDays(-1), tDateTime::now().addDays(1));
  std::vector<tAuditRow> acked, expired;
  for (const tAuditRow& r : rows) {
    if (r.action == "Acknowledge") acked.push_back(r);
    if (r.action == "Acknowledgement expired") expired.push_back(r);
  }
  ASSERT_EQ(acked.size(), 1u);
  EXPECT_EQ(acked[0].details.rfind("comment: crew out; until ", 0), 0u) << acked[0].details;
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].object, "dev1 (192.168.1.1)");
  EXPECT_NE(expired[0].details.find("acknowledged by service"), std::string::npos) << expired[0].details;
  monitor->alarms().setClock([] { return std::chrono::system_clock::now(); });
}

// The chattering limits come from sys.ini, read again when the file changes.
TEST_F(MonitorTest, ChatterLimitsFollowSysIni) {
  EXPECT_EQ(monitor->alarms().chatter(), tChatterSettings{});
  tChatterSettings{5, 120}.write(dir.path() / "sys.ini");
  monitor->alarms().refreshSettings();
  EXPECT_EQ(monitor->alarms().chatter(), (tChatterSettings{5, 120}));
}

// Many notifications handled as one burst: one transaction's rows, one list update, in posting order.
TEST_F(MonitorTest, BurstWritesItsRowsTogetherInOrder) {
  loadDevices({1, 1, 1});
  for (uint16_t id = 1; id <= 3; ++id) status(id, healthy());
  logged.clear();
  bursts.clear();
  for (int i = 0; i < 5; ++i) app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, i % 2, 0);
  pump();
  ASSERT_EQ(bursts.size(), 1u);
  ASSERT_EQ(bursts[0].size(), 5u);
  ASSERT_EQ(logged.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(logged[i].fevent, i % 2 ? entServerOn : entServerOff);
}

// Readings of the current device reach the page once per burst; another device's never do.
TEST_F(MonitorTest, ReadingsOnlyForTheCurrentDeviceOncePerBurst) {
  loadDevices({1, 1});
  std::vector<uint64_t> readings;
  QObject::connect(monitor.get(), &tMonitor::readings, [&](uint64_t h) { readings.push_back(h); });
  const uint64_t cur = monitor->current();
  ASSERT_EQ(cur, device(1).handle());
  for (int i = 0; i < 3; ++i) app->notifier().post(tReceiver::Main, NTF_POC_VALUES, cur, 0);
  app->notifier().post(tReceiver::Main, NTF_POC_VALUES, device(2).handle(), 0);
  pump();
  EXPECT_EQ(readings, (std::vector<uint64_t>{cur}));
  app->notifier().post(tReceiver::Main, NTF_POC_VALUES, device(2).handle(), 0);
  pump();
  EXPECT_EQ(readings.size(), 1u);
  // The page follows the device the operator picks, from the next readings on.
  monitor->setCurrent(device(2).handle());
  app->notifier().post(tReceiver::Main, NTF_POC_VALUES, cur, 0);
  app->notifier().post(tReceiver::Main, NTF_POC_VALUES, device(2).handle(), 0);
  pump();
  EXPECT_EQ(readings, (std::vector<uint64_t>{cur, device(2).handle()}));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
