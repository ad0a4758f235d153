// Several management servers in one program: the first site and a further one, each behind its own
// simulator on loopback, with the same chassis ids, names and chassis addresses. Each site's chassis
// stay its own (state, event rows, metrics, wall display), a site with no server holds up no other,
// and a site removed at run time ends its link and leaves its rows (and the wall display).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventKinds.h"
#include "tAlarmControl.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"
#include "tIniFile.h"
#include "tMetricsText.h"
#include "tMonitor.h"
#include "tMonitoringFeeds.h"
#include "tSimServer.h"
#include "tSiteMonitors.h"
#include "tSqlite.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;

namespace {

tSimOptions simOf(int devices) {
  tSimOptions o;
  o.port = 0;
  o.devices = devices;
  o.cardEvery = 0;
  return o;
}

// The first message a new wall display viewer of `query` is sent: the full state. The event loop
// runs meanwhile (the states are made on it). An empty object when none came.
QJsonObject wallFullState(uint16_t port, const std::string& query) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET /events?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    pumpUntil(
        [&] {
          pollfd p{fd, POLLIN, 0};
          char buf[65536];
          if (::poll(&p, 1, 0) > 0)
            if (const ssize_t n = ::recv(fd, buf, sizeof buf, 0); n > 0)
              got.append(buf, static_cast<size_t>(n));
          const size_t data = got.find("data: ");
          return data != std::string::npos && got.find("\n\n", data) != std::string::npos;
        },
        5s);
  }
  ::close(fd);
  const size_t data = got.find("data: ");
  if (data == std::string::npos) return {};
  const size_t end = got.find("\n\n", data);
  return QJsonDocument::fromJson(QByteArray::fromStdString(got.substr(data + 6, end - data - 6))).object();
}

QStringList keysOf(const QJsonObject& state) {
  QStringList keys;
  for (const QJsonValue& k : state["order"].toArray()) keys << k.toString();
  return keys;
}

QJsonObject wallSite(const QJsonObject& state, const QString& key) {
  for (const QJsonValue& s : state["sites"].toArray())
    if (s["key"].toString() == key) return s.toObject();
  return {};
}

// A loopback port nobody listens on: a site there never connects.
class tDeadPort {
 public:
  tDeadPort() : ffd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(ffd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(ffd, reinterpret_cast<sockaddr*>(&a), &len);
    fport = ntohs(a.sin_port);
  }
  ~tDeadPort() { ::close(ffd); }
  uint16_t port() const { return fport; }

 private:
  int ffd;
  uint16_t fport = 0;
};

class SiteEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(first.start(), 0);
    ASSERT_NE(north.start(), 0);
    {
      tApp seed(dir.path());
      seed.setLocalParams(first.port(), 3, 10000, 1);  // silent for 3 s: off line
    }
    app = std::make_unique<tApp>(dir.path());
    app->setServiceUser("service");
    app->setServerIp("127.0.0.1");
    app->addLogObserver([this](const tLogRow& r) {
      std::lock_guard g(loggedLock);
      logged.push_back(r);
    });
    feeds = std::make_unique<tMonitoringFeeds>(*app);
    monitor = std::make_unique<tMonitor>(*app);
    monitor->alarms().setAudible(false);
    monitor->start();
    sites = std::make_unique<tSiteMonitors>(*app, [this](tMonitor& m) {
      m.alarms().setAudible(false);
      feeds->watchSite(m);
    });
    EXPECT_TRUE(sites
                    ->apply({{"north", "North", "127.0.0.1", north.port()},
                             {"nowhere", "", "127.0.0.1", dead.port()}})
                    .empty());
  }
  void TearDown() override {
    sites.reset();
    monitor.reset();
    feeds.reset();
  }

  static bool allOnline(tMonitor& m, int n) {
    const tFleetCounts c = m.counts();
    return m.linkOnline() && m.deviceCount() == n && c.online == n;
  }
  std::vector<tLogRow> rows(uint8_t event) {
    std::lock_guard g(loggedLock);
    std::vector<tLogRow> out;
    for (const tLogRow& r : logged)
      if (r.fevent == event) out.push_back(r);
    return out;
  }

  tTempDir dir;
  tSimServer first{simOf(4)};
  tSimServer north{simOf(4)};
  tDeadPort dead;
  std::unique_ptr<tApp> app;
  std::unique_ptr<tMonitoringFeeds> feeds;
  std::unique_ptr<tMonitor> monitor;
  std::unique_ptr<tSiteMonitors> sites;
  std::mutex loggedLock;
  std::vector<tLogRow> logged;
};

TEST_F(SiteEngine, EachSiteKeepsItsOwnChassisRowsAndSeries) {
  ASSERT_EQ(sites->size(), 2u);
  tMonitor& northMonitor = *sites->find("north");
  // The site whose server is not there holds up neither of the others.
  ASSERT_TRUE(pumpUntil([&] { return allOnline(*monitor, 4) && allOnline(northMonitor, 4); }));
  EXPECT_FALSE(sites->find("nowhere")->linkOnline());
  // Its silence limit passes: its own link goes off line, the others stay.
  ASSERT_TRUE(pumpUntil([&] { return !rows(entServerOff).empty(); }));

  tSimEvent lost;
  lost.kind = tSimEventKind::Lost;
  lost.id = 3;
  north.inject(lost);
  ASSERT_TRUE(pumpUntil([&] { return !rows(entBoxOff).empty() && northMonitor.counts().lost == 1; }));
  const std::vector<tLogRow> off = rows(entBoxOff);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].fip, "192.168.1.3");
  EXPECT_EQ(off[0].fsite, "north");
  EXPECT_EQ(monitor->counts().lost, 0) << "chassis 3 of the first site is another chassis";
  EXPECT_EQ(monitor->counts().online, 4);
  for (const tLogRow& r : rows(entServerOn)) EXPECT_NE(r.fsite, "nowhere");
  ASSERT_EQ(rows(entServerOff).size(), 1u);
  EXPECT_EQ(rows(entServerOff)[0].fsite, "nowhere");
  EXPECT_EQ(rows(entServerOff)[0].fip, "127.0.0.1");

  const std::string text = renderMetrics(feeds->snapshot()).toStdString();
  for (const char* line :
       {"tarvelion_server_link_up{site=\"main\"} 1\n", "tarvelion_server_link_up{site=\"north\"} 1\n",
        "tarvelion_server_link_up{site=\"nowhere\"} 0\n",
        "tarvelion_device_online{site=\"main\",device_id=\"3\",", "tarvelion_devices 8\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const auto online = [&text](const std::string& site) {
    const std::string head = "tarvelion_device_online{site=\"" + site + "\",device_id=\"3\",";
    const size_t at = text.find(head);
    return at == std::string::npos ? std::string() : text.substr(text.find("} ", at) + 2, 1);
  };
  EXPECT_EQ(online("main"), "1");
  EXPECT_EQ(online("north"), "0");
  EXPECT_NE(text.find("tarvelion_alarms{state=\"unacknowledged\"} 2\n"), std::string::npos)
      << "the lost chassis and the unreachable server, counted over all sites";

  // Stored with its site; the first site's rows store none, as older versions wrote them.
  auto hold = app->db().lock();
  tDbResult stored = app->db().query("SELECT fip, fsite FROM SysLOG WHERE fevent = ?1", {int64_t{entBoxOff}});
  stored.first();
  ASSERT_FALSE(stored.eof());
  EXPECT_EQ(stored.fieldAsString("fip"), "192.168.1.3");
  EXPECT_EQ(stored.fieldAsString("fsite"), "north");
  tDbResult login = app->db().query("SELECT fsite FROM SysLOG WHERE fevent = ?1", {int64_t{entLogin}});
  login.first();
  ASSERT_FALSE(login.eof());
  EXPECT_TRUE(login.fieldIsNull("fsite"));
}

TEST_F(SiteEngine, ARuleFollowsItsSite) {
  tMonitor& northMonitor = *sites->find("north");
  ASSERT_TRUE(pumpUntil([&] { return allOnline(*monitor, 4) && allOnline(northMonitor, 4); }));
  const auto handleOf = [](tMonitor& m, int32_t id) {
    uint64_t handle = 0;
    tobjBoxMen& reg = m.registry();
    auto hold = reg.lock();
    for (int i = 0; i < reg.count(); ++i)
      if (reg.getobjboxbyid(i)->boxRD().Id == id) handle = reg.getobjboxbyid(i)->handle();
    return handle;
  };
  std::array<tpowalarm, 16> settings{};
  settings[0].alarm_power_Current = 20;
  settings[0].alarm_power_Current_v = 350;
  const auto saved = northMonitor.saveRule(handleOf(northMonitor, 3), settings);
  ASSERT_TRUE(saved && saved->done);
  EXPECT_EQ(app->getrule(3), nullptr) << "chassis 3 of the first site has no rule";

  // Started again (as after a restart), the site reads its rule back; the first site does not.
  const uint16_t port = north.port();
  sites->clear();
  app->loadrules();
  EXPECT_EQ(app->getrule(3), nullptr);
  EXPECT_TRUE(sites->apply({{"north", "North", "127.0.0.1", port}}).empty());
  tMonitor& again = *sites->find("north");
  ASSERT_TRUE(pumpUntil([&] { return allOnline(again, 4); }));
  ASSERT_NE(again.site().getrule(3), nullptr);
  EXPECT_EQ(again.site().getrule(3)->fpowalarms[0].alarm_power_Current_v, 350);
  bool bound = false;
  again.withDevice(handleOf(again, 3), [&bound](tobjBox& box) { bound = box.powalarms() != nullptr; });
  EXPECT_TRUE(bound);
  auto hold = app->db().lock();
  tDbResult rows = app->db().query("SELECT devid, fsite FROM LOGrule", {});
  rows.first();
  ASSERT_FALSE(rows.eof());
  EXPECT_EQ(rows.fieldAsInteger("devid"), 3);
  EXPECT_EQ(rows.fieldAsString("fsite"), "north");
}

// Every site reaches the wall display through the feeds' one entry point: the overview has each
// site's chassis (the same ids at two sites, one lost at north alone), a chassis page shows its own
// site's chassis, and a site removed at run time leaves the display.
TEST_F(SiteEngine, TheWallDisplayShowsEverySite) {
  tIniFile(dir.path() / "sys.ini").writeValues("metrics", {{"port", "0"}});
  tIniFile(dir.path() / "sys.ini").writeValues("web", {{"enabled", "1"}});
  tMonitoringFeeds wall(*app);
  ASSERT_TRUE(wall.webOn());
  wall.watchSite(*monitor);
  for (size_t i = 0; i < sites->size(); ++i) wall.watchSite(sites->monitor(i));
  tMonitor& northMonitor = *sites->find("north");
  ASSERT_TRUE(pumpUntil([&] { return allOnline(*monitor, 4) && allOnline(northMonitor, 4); }));
  tSimEvent lost;
  lost.kind = tSimEventKind::Lost;
  lost.id = 3;
  north.inject(lost);
  ASSERT_TRUE(pumpUntil([&] { return northMonitor.counts().lost == 1; }));

  QJsonObject state;
  const auto cellsOf = [&](const char* key) { return wallSite(state, key)["cells"].toString(); };
  EXPECT_TRUE(pumpUntil([&] {
    state = wallFullState(wall.metricsPort(), "view=overview");
    // The site with no server counts as off line once its silence limit has passed.
    return cellsOf("main") == "oooo" && cellsOf("north").count('o') == 3 &&
           !wallSite(state, "nowhere")["link"].toBool();
  }));
  EXPECT_EQ(keysOf(state), (QStringList{"main", "north", "nowhere"}));
  const QJsonObject northSite = wallSite(state, "north");
  EXPECT_EQ(northSite["name"].toString(), "North");
  EXPECT_EQ(northSite["lost"].toInt(), 1);
  EXPECT_EQ(wallSite(state, "main")["lost"].toInt(), 0);
  EXPECT_TRUE(northSite["link"].toBool());
  EXPECT_EQ(wallSite(state, "nowhere")["cells"].toString(), "");

  // Chassis 3 at each site: lost at north, on line at the first site.
  for (const auto& [key, letter] : {std::pair{"north", "l"}, std::pair{"main", "o"}}) {
    const QJsonObject page =
        wallFullState(wall.metricsPort(), std::string("view=chassis&site=") + key + "&id=3");
    EXPECT_EQ(page["chassis"]["id"].toInt(), 3) << key;
    EXPECT_EQ(page["chassis"]["state"].toString(), letter) << key;
  }
  EXPECT_TRUE(wallFullState(wall.metricsPort(), "view=chassis&site=nowhere&id=3")["chassis"].isNull());

  // "nowhere" is removed: its monitor ends and the display forgets it.
  EXPECT_TRUE(sites->apply({{"north", "North", "127.0.0.1", north.port()}}).empty());
  EXPECT_TRUE(pumpUntil([&] {
    return keysOf(wallFullState(wall.metricsPort(), "view=alarms")) == QStringList{"main", "north"};
  }));
}

TEST_F(SiteEngine, ARemovedSiteEndsItsLinkAndKeepsItsRows) {
  tMonitor& northMonitor = *sites->find("north");
  ASSERT_TRUE(pumpUntil([&] { return allOnline(northMonitor, 4); }));
  ASSERT_TRUE(north.clientConnected());
  const tSite* before = &sites->site(0);
  const uint64_t accepted = north.clientsAccepted();

  // A new name alone keeps the site and its link.
  EXPECT_TRUE(sites->apply({{"north", "North hall", "127.0.0.1", north.port()}}).empty());
  ASSERT_EQ(sites->size(), 1u);
  EXPECT_EQ(&sites->site(0), before);
  EXPECT_EQ(sites->site(0).address().name, "North hall");
  EXPECT_EQ(north.clientsAccepted(), accepted);

  const int64_t stored = [&] {
    auto hold = app->db().lock();
    return app->db().getcountbytable("SysLOG");
  }();
  sites->clear();
  EXPECT_EQ(sites->size(), 0u);
  EXPECT_TRUE(pumpUntil([&] { return !north.clientConnected(); }, 5s));
  auto hold = app->db().lock();
  EXPECT_EQ(app->db().getcountbytable("SysLOG"), stored);
  EXPECT_TRUE(app->registry()->online()) << "the first site runs on";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);  // the monitors' queued notifications and timers
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
