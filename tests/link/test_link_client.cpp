// The server link and the frames the registry and devices send, against a loopback server.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "AwaitOrAbort.h"
#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FixedText.h"
#include "FrameCodec.h"
#include "LoopbackServer.h"
#include "Notification.h"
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

// A pass queues its frames in a batch: every one of them leaves once the batch ends, in order. A
// batch nested in it sends its own frames (and those before) when it ends; a batch of another link
// holds none of this link's frames, nor does this link's batch hold the other link's.
TEST(ServerLink, FramesOfABatchAllLeaveInOrderOnceItEnds) {
  LoopbackServer server, other;
  FakeLinkHost host, otherHost;
  host.setServer(server.port());
  otherHost.setServer(other.port());
  TIOClient link(host), otherLink(otherHost);
  link.IOstart();
  otherLink.IOstart();
  ASSERT_TRUE(link.active());
  ASSERT_TRUE(otherLink.active());
  const auto atLeast = [](size_t n) {
    return [n](const std::vector<tRecvFrame>& f) { return f.size() >= n; };
  };
  constexpr uint16_t kFrames = 600;
  {
    const TIOClient::tBatch batch(link);
    for (uint16_t i = 1; i <= kFrames; ++i) {
      const auto frame = buildframe(CMD_EOC_STATUS, {}, i);
      if (i == 100) {
        {
          const TIOClient::tBatch inner(link);
          link.postsend(frame);
        }
        EXPECT_TRUE(server.waitFor(atLeast(i), 5s)) << "a nested batch did not send its frames";
      } else if (i == 300) {
        const TIOClient::tBatch foreign(otherLink);
        link.postsend(frame);
        EXPECT_TRUE(server.waitFor(atLeast(i), 5s)) << "held back by another link's batch";
      } else {
        link.postsend(frame);
      }
    }
    otherLink.postsend(buildframe(CMD_HELLO, {}, 1));
    EXPECT_TRUE(other.waitFor(atLeast(1), 5s)) << "held back by another link's batch";
  }
  ASSERT_TRUE(server.waitFor(atLeast(kFrames), 5s)) << server.frames().size() << " of " << kFrames;
  const auto frames = server.frames();
  ASSERT_EQ(frames.size(), kFrames);
  for (uint16_t i = 0; i < kFrames; ++i) ASSERT_EQ(frames[i].trailer, i + 1);
  // After the batch every frame wakes the writer again.
  link.postsend(buildframe(CMD_HELLO, {}, 0));
  EXPECT_TRUE(server.waitFor(atLeast(kFrames + 1), 5s));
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
  awaitOrAbort(pending, 5s, "a receive after the link was stopped");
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

// A server that stops reading: once more is queued than the bound, the link is dead at once; with
// less queued, a writer that gets nothing through for the send time-out makes it dead too. Either
// way the socket stays for the device worker to close, and nothing more is queued.
TEST(ServerLink, QueuePastItsBoundOrASendTimeOutIsADeadLink) {
  for (bool pastBound : {true, false}) {
    LoopbackServer server(4096);
    server.setReading(false);
    FakeLinkHost host;
    host.setServer(server.port());
    TIOClient link(host);
    link.IOstart();
    ASSERT_TRUE(link.active());
    const Bytes frame = buildframe(0x7777, Bytes(60000, 1), 0);
    const size_t frames = pastBound ? 400 : 100;  // 24 MB, or 6 MB: more than the sockets hold
    const auto t0 = std::chrono::steady_clock::now();
    size_t accepted = 0;
    for (size_t i = 0; i < frames && link.postsend(frame); ++i) accepted += frame.size();
    if (pastBound) {
      EXPECT_GT(accepted, TIOClient::kQueueBound - frame.size());
      EXPECT_LT(accepted, frames * frame.size());
      EXPECT_FALSE(link.active());
      EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);  // the bound, not the time-out
    } else {
      EXPECT_EQ(accepted, frames * frame.size());
      // The peer's kernel keeps taking a trickle for several seconds before nothing moves at all.
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (link.active() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(link.active());
      EXPECT_GE(std::chrono::steady_clock::now() - t0, 2500ms);
    }
    EXPECT_TRUE(link.hasSocket()) << pastBound;
    EXPECT_EQ(link.queuedBytes(), 0u) << pastBound;
    EXPECT_FALSE(link.postsend(buildframe(CMD_HELLO, {}, 0))) << pastBound;
  }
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
  // The frames sent so far, once at least `n` are in and a keep-alive sent after them has arrived
  // (so an unexpected frame queued behind them has arrived too).
  std::vector<tRecvFrame> settle(size_t n) {
    server.waitFor([n](const auto& f) { return f.size() >= n; }, 2s);
    return server.flush([this] { men.sendsrvcmd(CMD_HELLO, {}); });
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
  men.addbox("10.0.0.9", "added");
  ASSERT_TRUE(server.waitFor([](const auto& f) { return f.size() == 1; }, 2s));
  server.clearFrames();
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
  EXPECT_TRUE(settle(0).empty());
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
  // The dialogs hand over a changed copy; the device takes it over and publishes the new name.
  EXPECT_EQ(readFixedText(frames[1].payload, 15, 36), "Edited");
  EXPECT_EQ(frames[2].cmdtype, CMD_DEV_DEL);
  EXPECT_EQ(frames[2].trailer, 5);
  EXPECT_TRUE(frames[2].payload.empty());
  EXPECT_EQ(men.count(), 0);
}

TEST_F(SendTest, AddReplyAppendsTheRequestedDevice) {
  load({Box_Info_t{}});
  men.addbox("192.168.0.77", "New rack");
  Box_AddAck_t ack{" 192.168.0.77 ", "New rack  ", 0x0203};
  men.recvdata(buildframe(CMD_DEV_ADD, ack.bytes(), 0x5555));
  ASSERT_EQ(men.count(), 2);
  tobjBox* added = men.getobjboxbyid(1);
  EXPECT_EQ(added->boxRD().Id, 0x0203);
  EXPECT_EQ(added->boxRD().ip, "192.168.0.77");
  EXPECT_EQ(added->boxRD().fname, "New rack");
  EXPECT_EQ(added->boxRD().SubMask, "");  // so its first poll asks for its network settings
  EXPECT_EQ(host.mainReceiver->all().back(), (tNotification{NTF_CMD_REPLY, 0, added->handle()}));
  EXPECT_EQ(men.findByHandle(added->handle()), added);
  // The request is answered: the same reply again adds nothing.
  ack.id = 0x0204;
  men.recvdata(buildframe(CMD_DEV_ADD, ack.bytes(), 0));
  EXPECT_EQ(men.count(), 2);
}

TEST_F(SendTest, AddRepliesThatDoNotAnswerAPendingRequestAreIgnored) {
  Box_Info_t listed;
  listed.Id = 7;
  load({listed});
  struct Case {
    const char* what;
    std::string askIp, askName;  // the request sent, if any
    Box_AddAck_t reply;
  };
  const Case cases[] = {
      {"no request", "", "", {"10.0.0.5", "rack", 8}},
      {"other address", "10.0.0.5", "rack", {"10.0.0.6", "rack", 8}},
      {"other name", "10.0.0.5", "rack", {"10.0.0.5", "rack2", 8}},
      {"listed id", "10.0.0.5", "rack", {"10.0.0.5", "rack", 7}},
      {"leading zero", "010.0.0.5", "rack", {"010.0.0.5", "rack", 8}},
      {"not an address", "rack.example", "rack", {"rack.example", "rack", 8}},
      {"too short", "10.0.0.5", "rack", {"10.0.0.5", "rack", 8}},
  };
  for (const auto& c : cases) {
    if (!c.askIp.empty()) men.addbox(c.askIp, c.askName);
    Bytes reply = c.reply.bytes();
    if (std::string(c.what) == "too short") reply.resize(Box_AddAck_t::size - 1);
    host.mainReceiver->take();
    men.recvdata(buildframe(CMD_DEV_ADD, reply, 0));
    EXPECT_EQ(men.count(), 1) << c.what;
    EXPECT_TRUE(host.mainReceiver->all().empty()) << c.what;
  }
}

TEST_F(SendTest, AddReplyFloodsAddAtMostWhatWasAskedFor) {
  load({Box_Info_t{}});
  men.addbox("10.0.0.5", "rack");
  men.addbox("10.0.0.6", "rack");
  host.mainReceiver->take();
  // 5,000 distinct ids for the first request: one device.
  for (uint16_t id = 100; id < 5100; ++id)
    men.recvdata(buildframe(CMD_DEV_ADD, Box_AddAck_t{"10.0.0.5", "rack", id}.bytes(), 0));
  EXPECT_EQ(men.count(), 2);
  // 5,000 replies repeating that id for the second request: the id is taken, nothing is added.
  for (int i = 0; i < 5000; ++i)
    men.recvdata(buildframe(CMD_DEV_ADD, Box_AddAck_t{"10.0.0.6", "rack", 100}.bytes(), 0));
  EXPECT_EQ(men.count(), 2);
  auto notes = host.mainReceiver->take();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (tNotification{NTF_CMD_REPLY, 0, men.getobjboxbyid(1)->handle()}));
  EXPECT_EQ(men.getobjboxbyid(1)->boxRD().Id, 100);
}

TEST_F(SendTest, AddReplyIsRefusedWhenTheListIsFull) {
  for (uint32_t first = 1; first <= tobjBoxMen::kMaxDevices; first += 1000) {
    std::vector<Box_Info_t> boxes;
    for (uint32_t id = first; id < first + 1000 && id <= tobjBoxMen::kMaxDevices; ++id) {
      boxes.emplace_back();
      boxes.back().Id = id;
    }
    Bytes p(2);
    wr16(p, 0, static_cast<uint16_t>(boxes.size()));
    for (auto& b : boxes) {
      Bytes r = b.bytes();
      p.insert(p.end(), r.begin(), r.end());
    }
    men.recvdata(buildframe(CMD_RES_LIST, p, 0));
  }
  ASSERT_EQ(men.count(), static_cast<int>(tobjBoxMen::kMaxDevices));
  men.addbox("10.0.0.5", "rack");
  host.mainReceiver->take();
  men.recvdata(buildframe(CMD_DEV_ADD, Box_AddAck_t{"10.0.0.5", "rack", 0}.bytes(), 0));
  EXPECT_EQ(men.count(), static_cast<int>(tobjBoxMen::kMaxDevices));
  EXPECT_TRUE(host.mainReceiver->all().empty());
}

// A server that reads nothing for a while: the first pass's polls wait in the send queue, and the
// passes after it add nothing behind them (one status request per device reaches the server, not
// one per pass, and the queue's bound never closes the link).
TEST(PollBacklog, PassesWaitForTheLastPassToLeave) {
  constexpr uint32_t kDevices = 65000;  // 4.6 MB of status requests: more than the kernel buffers
  LoopbackServer server(8192);
  server.setReading(false);
  FakeLinkHost host;
  host.setServer(server.port());
  tobjBoxMen men(host);
  men.link().IOstart();
  ASSERT_TRUE(men.link().active());
  for (uint32_t first = 1; first <= kDevices; first += 500) {  // 500 records fit one frame
    Bytes list(2);
    wr16(list, 0, 500);
    for (uint32_t id = first; id < first + 500; ++id) {
      Box_Info_t b;
      b.Id = id;
      b.SubMask = {255, 255, 255, 0, 0, 0};
      const Bytes r = b.bytes();
      list.insert(list.end(), r.begin(), r.end());
    }
    men.recvdata(buildframe(CMD_RES_LIST, list, 0));
  }
  ASSERT_EQ(men.count(), static_cast<int>(kDevices));
  men.startdev();
  men.run();
  // The writer has given the kernel all it takes once the queue stops shrinking (the server reads
  // nothing, so it then stays as it is).
  size_t waiting = men.link().queuedBytes();
  for (const auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    const size_t now = men.link().queuedBytes();
    if (now == waiting) break;
    waiting = now;
  }
  ASSERT_GT(waiting, size_t{64} << 10) << "the kernel took the whole pass: nothing is tested";
  for (int pass = 0; pass < 5; ++pass) men.run();
  EXPECT_LE(men.link().queuedBytes(), waiting);
  server.setReading(true);
  EXPECT_TRUE(server.waitFor([](const auto& f) { return f.size() >= kDevices; }, 10s));
  server.flush([&] { men.sendsrvcmd(CMD_HELLO, {}); });  // anything queued behind has arrived
  EXPECT_EQ(server.count(CMD_EOC_STATUS), kDevices);
  EXPECT_TRUE(men.link().active());
  EXPECT_EQ(server.accepts(), 1);
  men.run();  // drained: the next pass asks again
  EXPECT_TRUE(server.waitFor([](const auto& f) { return f.size() >= 2 * kDevices; }, 10s));
}
