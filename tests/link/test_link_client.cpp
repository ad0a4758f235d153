// The server link and the frames the registry and devices send, against a loopback server.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Commands.h"
#include "FakeLinkHost.h"
#include "FixedText.h"
#include "FrameCodec.h"
#include "LoopbackServer.h"
#include "TIOClient.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;

namespace {
using Bytes = std::vector<uint8_t>;

// A port on 127.0.0.1 that nothing listens on: bound, then released.
uint16_t deadPort() {
  LoopbackServer probe;
  return probe.port();
}
}  // namespace

TEST(ServerLink, ClosedLinkSendsNothingAndStopIsHarmless) {
  FakeLinkHost host;
  TIOClient link(host);
  EXPECT_FALSE(link.postsend(buildframe(CMD_HELLO, {}, 0)));
  link.iostop();
  EXPECT_FALSE(link.active());
  EXPECT_FALSE(link.hasSocket());
  Bytes buf(16);
  EXPECT_LT(link.receive(buf), 0);
}

TEST(ServerLink, FailedAttemptsKeepTheirSocketUntilStopped) {
  FakeLinkHost host;
  const auto cases = {tLinkSettings{"127.0.0.1", deadPort(), 3}, tLinkSettings{"localhost", 8088, 3},
                      tLinkSettings{"", 8088, 3}, tLinkSettings{"127.0.0.300", 8088, 3}};
  for (const auto& s : cases) {
    host.setSettings(s);
    TIOClient link(host);
    link.IOstart();
    EXPECT_FALSE(link.active()) << s.serverip;
    EXPECT_TRUE(link.hasSocket()) << s.serverip;
    EXPECT_FALSE(link.postsend(buildframe(CMD_HELLO, {}, 0)));
    link.iostop();
    EXPECT_FALSE(link.hasSocket());
  }
}

TEST(ServerLink, WholeFramesFromManyThreadsNeverInterleave) {
  LoopbackServer server;
  FakeLinkHost host;
  host.setServer(server.port());
  TIOClient link(host);
  link.IOstart();
  ASSERT_TRUE(link.active());
  constexpr int kThreads = 4, kFrames = 150;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      // Big frames make short sends likely, which must be continued, not interleaved.
      Bytes payload(20000 + t, static_cast<uint8_t>(t));
      for (int i = 0; i < kFrames; ++i)
        link.postsend(buildframe(CMD_RES_LIST, payload, static_cast<uint16_t>(t)));
    });
  }
  for (auto& s : senders) s.join();
  ASSERT_TRUE(server.waitFor([](const auto& f) { return f.size() == kThreads * kFrames; }, 10s));
  for (const auto& f : server.frames()) {
    ASSERT_EQ(f.payload.size(), 20000u + f.trailer);
    EXPECT_EQ(f.payload, Bytes(f.payload.size(), static_cast<uint8_t>(f.trailer)));
  }
}

TEST(ServerLink, StopWakesABlockedReceive) {
  LoopbackServer server;
  FakeLinkHost host;
  host.setServer(server.port());
  TIOClient link(host);
  link.IOstart();
  ASSERT_TRUE(link.active());
  auto pending = std::async(std::launch::async, [&] {
    Bytes buf(64);
    return link.receive(buf);
  });
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  link.iostop();
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_LE(pending.get(), 0);
  EXPECT_FALSE(link.postsend(buildframe(CMD_HELLO, {}, 0)));
}

TEST(ServerLink, NewAddressIsUsedByTheNextAttempt) {
  LoopbackServer first, second;
  FakeLinkHost host;
  host.setServer(first.port());
  TIOClient link(host);
  link.IOstart();
  ASSERT_TRUE(first.waitForClient(2s));
  host.setServer(second.port());
  link.iostop();
  link.IOstart();
  ASSERT_TRUE(link.active());
  ASSERT_TRUE(second.waitForClient(2s));
  EXPECT_TRUE(link.postsend(buildframe(CMD_HELLO, {}, 0)));
  EXPECT_TRUE(second.waitFor([](const auto& f) { return f.size() == 1; }, 2s));
  EXPECT_EQ(first.count(CMD_HELLO), 0u);
}

namespace {
// A registry whose link is connected to a loopback server, without workers.
class SendTest : public ::testing::Test {
 protected:
  SendTest() {
    host.setServer(server.port());
    men.link().IOstart();
  }
  void load(std::vector<Box_Info_t> boxes) {
    Bytes p(2);
    p[0] = static_cast<uint8_t>(boxes.size());
    for (auto& b : boxes) {
      Bytes r = b.bytes();
      p.insert(p.end(), r.begin(), r.end());
    }
    men.recvdata(buildframe(CMD_RES_LIST, p, 0));
  }
  std::vector<tRecvFrame> settle(size_t n) {
    server.waitFor([n](const auto& f) { return f.size() >= n; }, 2s);
    std::this_thread::sleep_for(50ms);  // anything unexpected arrives too
    return server.frames();
  }
  LoopbackServer server;
  FakeLinkHost host;
  tobjBoxMen men{host};
};
}  // namespace

TEST_F(SendTest, PollStepAsksNewDevicesForTheirNetworkSettingsFirst) {
  Box_Info_t known;
  known.Id = 0x0102;
  known.SubMask = {255, 0, 0, 0, 0, 0};
  load({known});
  Box_AddAck_t ack{"10.0.0.9", "added", 9};
  men.recvdata(buildframe(CMD_DEV_ADD, ack.bytes(), 0));
  men.startdev();  // polling on; no worker runs, the passes are driven here
  men.run();
  auto frames = settle(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].cmdtype, CMD_EOC_STATUS);
  EXPECT_EQ(frames[0].trailer, 0x0102);
  EXPECT_EQ(frames[0].payload, MSG_EOC_STATUS_t{}.bytes());
  EXPECT_EQ(frames[1].cmdtype, CMD_NET_QUERY);
  EXPECT_EQ(frames[1].payload, Bytes(24, 0));
  EXPECT_EQ(frames[1].trailer, 9);
  EXPECT_EQ(frames[2].cmdtype, CMD_EOC_STATUS);
  EXPECT_EQ(frames[2].trailer, 9);

  server.clearFrames();
  men.recvdata(buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 0x0102));
  men.run();  // only the device that has not reported
  frames = settle(1);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].trailer, 9);
  EXPECT_EQ(frames[1].trailer, 9);
}

TEST_F(SendTest, NoPollBeforeTheConsoleStartedTheDevices) {
  load({Box_Info_t{}});
  men.run();
  men.querypow();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(server.frames().empty());
}

TEST_F(SendTest, DeviceOperationsSendTheirFrames) {
  Box_Info_t five;
  five.Id = 5;
  load({five});
  tbox unknown;
  unknown.Id = 6;
  men.delbox(unknown);
  men.addbox("192.168.100.200.99", std::string(36, 'n') + "tail");
  tbox edited = men.getobjboxbyid(0)->boxRD();
  edited.fname = "Edited";
  men.editbox(edited);
  men.delbox(edited);
  auto frames = settle(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].cmdtype, CMD_DEV_ADD);
  EXPECT_EQ(frames[0].trailer, 0);
  ASSERT_EQ(frames[0].payload.size(), 51u);
  EXPECT_EQ(readFixedText(frames[0].payload, 0, 15), "192.168.100.200");
  EXPECT_EQ(readFixedText(frames[0].payload, 15, 36), std::string(36, 'n'));
  EXPECT_EQ(frames[1].cmdtype, CMD_DEV_EDIT);
  EXPECT_EQ(frames[1].trailer, 5);
  // The record sent is the device object's own, which the dialogs update before calling.
  EXPECT_EQ(readFixedText(frames[1].payload, 15, 36), "");
  EXPECT_EQ(frames[2].cmdtype, CMD_DEV_DEL);
  EXPECT_EQ(frames[2].trailer, 5);
  EXPECT_TRUE(frames[2].payload.empty());
  EXPECT_EQ(men.count(), 0);
}
