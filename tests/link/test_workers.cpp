// The registry's three workers against a loopback server: silence and return, the list
// request, polling until every device reported, staggered PoC queries and a prompt shutdown.
#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <random>

#include "AwaitOrAbort.h"
#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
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

// Every frame the registry sent so far, once they have all arrived: the workers' own keep-alives
// may be on the way, so the marker is a code they never send.
std::vector<tRecvFrame> flushed(LoopbackServer& server, tobjBoxMen& men) {
  return server.flushWith(LoopbackServer::kFlushMarker,
                          [&] { men.sendsrvcmd(LoopbackServer::kFlushMarker, {}); });
}

double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
}  // namespace

// Silence and the PoC query times are spans of the workers' clock: these tests move a manual clock
// pass by pass and check what each pass did.
TEST(RegistryWorkerClock, SilenceIsAnnouncedOnceAndTheNextFrameBringsTheServerBack) {
  LoopbackServer server;
  // Answers the list request and otherwise stays silent.
  server.onFrame([](const tRecvFrame& f, LoopbackServer& s) {
    if (f.cmdtype == CMD_RES_LIST) s.sendFrame(CMD_RES_LIST, listOf({1}));
  });
  ManualClock clock;
  FakeLinkHost host;
  host.useClock(clock);
  host.setServer(server.port(), 3);
  auto& ntf = *host.mainReceiver;
  tobjBoxMen men(host);
  men.start();
  ASSERT_TRUE(clock.awaitPausing(1));  // the device worker, connected
  ASSERT_TRUE(clock.advance(1s));      // its first pass asks for the list
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_CMD_REPLY, 14); }, 5s));

  // The list was the last thing heard: passes 1, 2 and 3 s later find no more than offtimex
  // whole seconds of silence, the one 4 s later does.
  ASSERT_TRUE(clock.advance(3s));
  EXPECT_EQ(ntf.count(NTF_SERVER_LINK), 0u);
  EXPECT_EQ(server.accepts(), 1);
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(ntf.all(), (std::vector<tNotification>{{NTF_CMD_REPLY, 14, 0}, {NTF_SERVER_LINK, 0, 0}}));
  // The link is dropped and reopened in that pass.
  EXPECT_TRUE(server.waitFor([&](const auto&) { return server.accepts() >= 2; }, 5s));
  // Still silent: the next drop comes another 4 s on, and the server is announced off line only once.
  ASSERT_TRUE(clock.advance(3s));
  EXPECT_EQ(server.accepts(), 2);
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_TRUE(server.waitFor([&](const auto&) { return server.accepts() >= 3; }, 5s));
  EXPECT_EQ(ntf.count(NTF_SERVER_LINK), 1u);

  ntf.take();
  server.clearFrames();
  ASSERT_TRUE(server.waitForClient(2s));
  server.sendFrame(CMD_HELLO, {});
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return !v.empty(); }, 5s));
  EXPECT_EQ(ntf.all(), (std::vector<tNotification>{{NTF_SERVER_LINK, 1, 0}}));
  // Two more passes: each sends its keep-alive, and the list is fetched once per run.
  ASSERT_TRUE(clock.advance(2s));
  const auto sent = flushed(server, men);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& f) { return f.cmdtype == CMD_RES_LIST; }), 0);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& f) { return f.cmdtype == CMD_HELLO; }), 2);
  EXPECT_EQ(ntf.count(NTF_SERVER_LINK), 1u);
}

TEST(RegistryWorkerClock, ListIsAskedForUntilNonEmptyThenDevicesArePolledAndQueried) {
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
  ManualClock clock;
  FakeLinkHost host;
  host.useClock(clock);
  // A silence limit far beyond the seconds this test steps: the clock moves on as soon as the
  // workers pause, and on a loaded machine a few steps can pass before the net worker has read
  // the server's answers, which a 3 s limit would take for a silent server. Silence has its own test.
  host.setServer(server.port(), 60);
  host.addRule(1);
  host.addRule(2);
  auto& ntf = *host.mainReceiver;
  tobjBoxMen men(host);
  men.start();
  ASSERT_TRUE(clock.awaitPausing(1));
  // One request a pass while the lists that come back are empty.
  for (size_t asks = 1; asks <= 3; ++asks) {
    ASSERT_TRUE(clock.advance(1s));
    ASSERT_TRUE(server.waitFor(
        [&](const auto& f) {
          return static_cast<size_t>(std::count_if(
                     f.begin(), f.end(), [](auto& x) { return x.cmdtype == CMD_RES_LIST; })) >= asks;
        },
        5s))
        << asks;
  }
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_CMD_REPLY, 14); }, 5s));
  EXPECT_EQ(men.count(), 3);
  ASSERT_TRUE(clock.advance(1s));  // a pass with the list loaded asks no more
  flushed(server, men);
  EXPECT_EQ(server.count(CMD_RES_LIST), 3u);
  server.clearFrames();

  men.startdev();
  ASSERT_TRUE(clock.awaitPausing(2));  // and the PoC power worker
  ASSERT_TRUE(clock.advance(1s));      // the first poll pass asks every device for its status
  ASSERT_TRUE(ntf.waitFor(
      [](const auto& v) {
        return std::count_if(v.begin(), v.end(),
                             [](auto& n) { return n.code == NTF_BOX_ON && n.lParam == 1; }) == 3;
      },
      5s));
  // The first two devices have rules: their first queries are 3 and 4 s after startdev, in PoC
  // passes of their own, and each is asked again one query period (3 s) after its last.
  const auto queries = [&] {
    std::vector<uint16_t> queried;
    for (const auto& f : flushed(server, men)) {
      if (f.cmdtype != CMD_POC_CURRENT_VOLTAGE) continue;
      queried.push_back(f.trailer);
      EXPECT_EQ(f.payload, Bytes(64, 0));
    }
    return queried;
  };
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(queries(), (std::vector<uint16_t>{})) << "2 s after startdev";
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(queries(), (std::vector<uint16_t>{1})) << "3 s after startdev";
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(queries(), (std::vector<uint16_t>{1, 2})) << "4 s after startdev";
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(queries(), (std::vector<uint16_t>{1, 2})) << "5 s after startdev";
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(queries(), (std::vector<uint16_t>{1, 2, 1})) << "6 s after startdev";
  ASSERT_TRUE(clock.advance(1s));
  EXPECT_EQ(queries(), (std::vector<uint16_t>{1, 2, 1, 2})) << "7 s after startdev";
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

// The server's connection dies in the middle of a frame: the next connection's first frame is read
// as a frame of its own, not as the rest of the half one.
TEST(RegistryWorkers, NewConnectionStartsWithAnEmptyReceiveBuffer) {
  LoopbackServer server;
  server.onFrame([](const tRecvFrame& f, LoopbackServer& s) {
    if (f.cmdtype == CMD_RES_LIST) s.sendFrame(CMD_RES_LIST, listOf({5}));
  });
  FakeLinkHost host;
  host.setServer(server.port(), 1);  // silence of more than 1 s closes the link
  auto& ntf = *host.mainReceiver;
  tobjBoxMen men(host);
  men.start();
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_CMD_REPLY, 14); }, 3s));
  server.onFrame({});  // from here on the server answers nothing by itself
  const uint64_t device = men.findboxbyframe(5)->handle();

  const Bytes status = buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 5);
  ASSERT_TRUE(server.sendBytes(std::span(status).first(30)));
  std::this_thread::sleep_for(200ms);
  server.dropClient();
  ASSERT_TRUE(server.waitFor([&](const auto&) { return server.accepts() >= 2; }, 6s));
  ntf.take();
  ASSERT_TRUE(server.sendFrame(CMD_DEV_LOST, {}, 5));
  // A marker behind it: a further list naming a new device, announced once everything sent
  // before it has been read.
  ASSERT_TRUE(server.sendFrame(CMD_RES_LIST, listOf({6})));
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_CMD_REPLY, kReplyDevice); }, 5s));
  std::vector<tNotification> read;
  for (const auto& n : ntf.all()) {
    if (n.code == NTF_CMD_REPLY && n.wParam == kReplyDevice) break;
    if (n.code == NTF_SERVER_LINK) continue;  // the silence before the reconnection may be announced
    read.push_back(n);
  }
  EXPECT_EQ(read, (std::vector<tNotification>{{NTF_BOX_OFF, device, 0}}));
  EXPECT_FALSE(men.findboxbyframe(5)->inited());
}

// Once shutdown has begun, a device worker (or anyone) asking for a connection gets none.
TEST(RegistryWorkers, NoConnectionAttemptAfterShutdownBegins) {
  LoopbackServer server;
  ManualClock clock;
  FakeLinkHost host;
  host.useClock(clock);
  host.setServer(server.port(), 3);
  tobjBoxMen men(host);
  host.shutdownEvent().set();
  men.start();  // the device worker's first step is a connection attempt
  men.link().IOstart();
  ASSERT_TRUE(clock.awaitPausesBegun(1));  // the device worker is past its first step
  EXPECT_FALSE(men.link().active());
  EXPECT_FALSE(men.link().hasSocket());
  EXPECT_EQ(host.settingsReadsAfterShutdown.load(), 0);
  EXPECT_EQ(server.accepts(), 0);
}

// Start and destruction in quick succession, with random delays: every destruction ends promptly
// and leaves no connection behind.
TEST(RegistryWorkers, StartStopLoopsEndPromptly) {
  LoopbackServer server;
  std::mt19937 rng(20261213);
  const auto deadline = Clock::now() + 60s;  // bounded whatever the machine's load
  int loops = 0;
  for (; loops < 200 && Clock::now() < deadline; ++loops) {
    FakeLinkHost host;
    host.setServer(server.port(), 3);
    auto men = std::make_unique<tobjBoxMen>(host);
    men->start();
    if (loops % 2 == 1) men->startdev();
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 15000));
    const auto t0 = Clock::now();
    host.setActive(false);
    host.shutdownEvent().set();
    men.reset();
    EXPECT_LT(secondsBetween(t0, Clock::now()), 1.5) << "loop " << loops;
  }
  EXPECT_GE(loops, 50);
  // Every connection made in the loops was closed with its registry.
  const auto until = Clock::now() + 2s;
  while (server.waitForClient(0ms) && Clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(server.waitForClient(0ms));
}

namespace {
// Keeps sending keep-alives to whoever is connected until stopped (bounded by its own deadline).
class KeepAliveSender {
 public:
  explicit KeepAliveSender(LoopbackServer& server)
      : fthread([this, &server] {
          const auto end = Clock::now() + 30s;
          while (!fstop.load() && Clock::now() < end) {
            server.sendFrame(CMD_HELLO, {});
            std::this_thread::sleep_for(200ms);
          }
        }) {}
  ~KeepAliveSender() {
    fstop.store(true);
    fthread.join();
  }

 private:
  std::atomic<bool> fstop{false};
  std::thread fthread;
};
}  // namespace

// A server that accepts and sends but never reads: the link fills up, and still neither a poll
// pass nor a call from another thread waits for it.
TEST(RegistryWorkers, ServerThatNeverReadsFreezesNothing) {
  LoopbackServer server(4096);
  server.setReading(false);
  FakeLinkHost host;
  host.setServer(server.port(), 3);
  auto& ntf = *host.mainReceiver;
  tobjBoxMen men(host);
  men.start();
  ASSERT_TRUE(server.waitForClient(3s));
  KeepAliveSender keepAlive(server);
  std::vector<uint32_t> ids(20);
  std::iota(ids.begin(), ids.end(), 1);
  ASSERT_TRUE(server.sendFrame(CMD_RES_LIST, listOf(ids)));
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_CMD_REPLY, 14); }, 3s));
  men.startdev();

  // More than the connection can hold, in frames small enough that the one that finds it full
  // gets nothing written (the deadline keeps the filler itself bounded).
  const auto fillEnd = Clock::now() + 5s;
  auto filler = std::async(std::launch::async, [&] {
    const Bytes chunk(2000, 0x11);
    for (int i = 0; i < 3600 && Clock::now() < fillEnd; ++i) men.sendsrvcmd(0x7777, chunk);
  });
  std::this_thread::sleep_for(300ms);

  const auto t0 = Clock::now();
  auto other = std::async(std::launch::async, [&] {
    men.checkalarm();  // takes the registry lock, as the window thread does
    return Clock::now();
  });
  men.run();  // a poll pass over the 20 devices
  const double pass = secondsBetween(t0, Clock::now());
  awaitOrAbort(other, 6s, "checkalarm beside a full link");
  // Queuing a frame never waits for the network, so both take far less than one send time-out.
  EXPECT_LT(pass, 1.0);
  EXPECT_LT(secondsBetween(t0, other.get()), 1.0);
  EXPECT_EQ(filler.wait_for(1s), std::future_status::ready);
  awaitOrAbort(filler, 10s, "the thread filling the link");
  // The link that took nothing for the send time-out is dead: closed and opened again.
  EXPECT_TRUE(server.waitFor([&](const auto&) { return server.accepts() >= 2; }, 8s));
}

// A server that answers every request at once but reads slowly: the console keeps reading its
// answers while its own requests wait, so the server is never judged silent.
TEST(RegistryWorkers, SlowReadingServerIsNeitherOffLineNorReconnected) {
  constexpr uint32_t kDevices = 3000;
  LoopbackServer server(8192);
  server.setReadRate(200 * 1024);
  const Bytes padding(2000, 0x22);  // each answer comes with an unknown frame: much more in than out
  server.onFrame([padding](const tRecvFrame& f, LoopbackServer& s) {
    switch (f.cmdtype) {
      case CMD_HELLO:
        s.sendFrame(CMD_HELLO, {});
        break;
      case CMD_RES_LIST:
        for (uint32_t first = 1; first <= kDevices; first += 1000) {
          std::vector<uint32_t> ids(std::min<uint32_t>(1000, kDevices + 1 - first));
          std::iota(ids.begin(), ids.end(), first);
          s.sendFrame(CMD_RES_LIST, listOf(ids));
        }
        break;
      case CMD_EOC_STATUS:
        s.sendFrame(0x7777, padding, f.trailer);
        s.sendFrame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), f.trailer);
        break;
      default:
        break;
    }
  });
  FakeLinkHost host;
  host.setServer(server.port(), 3);
  auto& ntf = *host.mainReceiver;
  tobjBoxMen men(host);
  men.start();
  ASSERT_TRUE(ntf.waitFor([](const auto& v) { return hasCode(v, NTF_CMD_REPLY, 14); }, 5s));
  ASSERT_TRUE(server.waitFor([&](const auto&) { return men.count() == static_cast<int>(kDevices); }, 5s));
  men.startdev();
  const bool all = ntf.waitFor(
      [](const auto& v) {
        return std::count_if(v.begin(), v.end(), [](auto& n) { return n.code == NTF_BOX_ON; }) ==
               static_cast<long>(kDevices);
      },
      15s);
  EXPECT_TRUE(all);
  EXPECT_EQ(ntf.count(NTF_SERVER_LINK), 0u);
  EXPECT_EQ(server.accepts(), 1);
}
