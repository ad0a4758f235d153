// The registry's three workers against a loopback server: silence and return, the list
// request, polling until every device reported, staggered PoC queries and a prompt shutdown.
#include <gtest/gtest.h>

#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "LoopbackServer.h"
#include "Notification.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
using Bytes = std::vector<uint8_t>;

Bytes listOf(const std::vector<uint32_t>& ids) {
  Bytes p(2);
  wr16(p, 0, static_cast<uint16_t>(ids.size()));
  for (auto id : ids) {
    Box_Info_t b;
    b.Id = id;
    b.SubMask = {255, 255, 255, 0, 0, 0};
    Bytes r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return p;
}

bool hasCode(const std::vector<tNotification>& v, uint16_t code, uint64_t w) {
  return std::any_of(v.begin(), v.end(),
                     [&](const tNotification& n) { return n.code == code && n.wParam == w; });
}

double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
}  // namespace

TEST(RegistryWorkers, SilenceIsAnnouncedOnceAndTheNextFrameBringsTheServerBack) {
  LoopbackServer server;
  // Answers the list request once and otherwise stays silent.
  server.onFrame([](const tRecvFrame& f, LoopbackServer& s) {
    if (f.cmdtype == CMD_RES_LIST) s.sendFrame(CMD_RES_LIST, listOf({1}));
  });
  FakeLinkHost host;
  host.setServer(server.port(), 3);
  auto& ntf = *host.mainReceiver;
  tobjBoxMen men(host);
  men.start();
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_CMD_REPLY, 14); }, 3s));
  const auto listed = Clock::now();

  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_SERVER_LINK, 0); }, 7s));
  const double silent = secondsBetween(listed, Clock::now());
  EXPECT_GE(silent, 3.0);  // more than offtimex whole seconds
  EXPECT_LE(silent, 6.5);  // 4 to 5 s, with room for a loaded machine
  // The link is dropped and reopened at once, but the server is announced off line only once.
  EXPECT_TRUE(server.waitFor([&](const auto&) { return server.accepts() >= 2; }, 3s));
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(ntf.count(NTF_SERVER_LINK), 1u);

  ntf.take();
  server.clearFrames();
  ASSERT_TRUE(server.waitForClient(2s));
  server.sendFrame(CMD_HELLO, {});
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return !v.empty(); }, 2s));
  EXPECT_EQ(ntf.all().front(), (tNotification{NTF_SERVER_LINK, 1, 0}));
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(server.count(CMD_RES_LIST), 0u);  // the list is fetched once per run
  EXPECT_GE(server.count(CMD_HELLO), 1u);
}

TEST(RegistryWorkers, ListIsAskedForUntilNonEmptyThenDevicesArePolledAndQueried) {
  LoopbackServer server;
  int listAsks = 0;  // server thread only
  server.onFrame([&listAsks](const tRecvFrame& f, LoopbackServer& s) {
    switch (f.cmdtype) {
      case CMD_HELLO:
        s.sendFrame(CMD_HELLO, {});
        break;
      case CMD_RES_LIST:
        s.sendFrame(CMD_RES_LIST, ++listAsks < 3 ? listOf({}) : listOf({1, 2, 3}));
        break;
      case CMD_EOC_STATUS:
        s.sendFrame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), f.trailer);
        break;
      default:
        break;
    }
  });
  FakeLinkHost host;
  host.setServer(server.port(), 3);
  host.addRule(1);
  host.addRule(2);
  auto& ntf = *host.mainReceiver;
  tobjBoxMen men(host);
  men.start();
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_CMD_REPLY, 14); }, 6s));
  EXPECT_EQ(server.count(CMD_RES_LIST), 3u);
  EXPECT_EQ(men.count(), 3);

  men.startdev();
  const auto started = Clock::now();
  ASSERT_TRUE(ntf.waitFor(
      [](const auto& v) {
        return std::count_if(v.begin(), v.end(),
                             [](auto& n) { return n.code == NTF_BOX_ON && n.lParam == 1; }) == 3;
      },
      3s));
  // The first two devices have rules: first queries about 3 and 4 s after startdev, one second apart.
  ASSERT_TRUE(server.waitFor(
      [](const auto& f) {
        return std::count_if(f.begin(), f.end(),
                             [](auto& x) { return x.cmdtype == CMD_POC_CURRENT_VOLTAGE; }) >= 2;
      },
      9s));
  const double second = secondsBetween(started, Clock::now());
  EXPECT_GE(second, 3.5);
  EXPECT_LE(second, 7.0);
  std::vector<uint16_t> queried;
  std::vector<Clock::time_point> queryTimes;
  for (const auto& f : server.frames()) {
    if (f.cmdtype == CMD_POC_CURRENT_VOLTAGE) {
      queried.push_back(f.trailer);
      queryTimes.push_back(f.arrived);
      EXPECT_EQ(f.payload, Bytes(64, 0));
    }
  }
  EXPECT_EQ(queried, (std::vector<uint16_t>{1, 2}));
  ASSERT_GE(queryTimes.size(), 2u);
  const double apart = secondsBetween(queryTimes[0], queryTimes[1]);
  EXPECT_GE(apart, 0.6);  // one PoC pass apart, not in the same pass
  EXPECT_LE(apart, 1.6);
  // Each device was polled until it reported, then no more.
  EXPECT_EQ(server.count(CMD_EOC_STATUS), 3u);
  EXPECT_EQ(ntf.count(NTF_SERVER_LINK), 0u);
}

TEST(RegistryWorkers, ShutdownIsPromptWhetherConnectedOrNot) {
  LoopbackServer server;
  for (bool reachable : {true, false}) {
    FakeLinkHost host;
    host.setServer(reachable ? server.port() : 1, 3);
    auto men = std::make_unique<tobjBoxMen>(host);
    men->start();
    men->startdev();
    if (reachable) {
      ASSERT_TRUE(server.waitForClient(2s));
    }
    std::this_thread::sleep_for(300ms);
    const auto t0 = Clock::now();
    host.setActive(false);
    host.shutdownEvent().set();
    men.reset();
    EXPECT_LT(secondsBetween(t0, Clock::now()), 1.5) << reachable;
  }
}
