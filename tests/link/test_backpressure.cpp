// A server that floods the link with reports that each mean something (a chassis lost and found
// again and again, identity replies one after another) to a consumer slower than the wire: the
// net worker stops reading while the consumer's backlog is past its bound, so the backlog and the
// memory stay bounded, the link stays up, and every report still reaches the consumer, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "AwaitOrAbort.h"
#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
#include "LoopbackServer.h"
#include "Notification.h"
#include "tHeadlessReceiver.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;

namespace {
using Bytes = std::vector<uint8_t>;
constexpr uint16_t kDevice = 7;
// What the net worker reads at once: a chunk read before the bound was reached is still
// dispatched whole, and none of these frames posts more than one notification.
constexpr size_t kChunkFrames = 5120 / kFrameOverhead;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's allocator holds freed memory back (ASan's quarantine keeps up to 256 MB) instead of
// reusing it, so there the resident set grows with every allocation ever made, whatever is still
// held. What the flood holds is the heap in use.
// (The sanitizers' runtimes provide it; g++ ships no header that declares it.)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
constexpr const char* kMemory = "heap in use";
double memoryMiB() {
  return static_cast<double>(__sanitizer_get_current_allocated_bytes()) / 1048576.0;
}
#else
constexpr const char* kMemory = "resident set";
double memoryMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
#endif

Bytes identity(const std::string& name) {
  Box_Info_t b;
  b.Id = kDevice;
  b.fname = name;
  b.ip = {10, 0, 0, 7};
  b.SubMask = {255, 255, 255, 0, 0, 0};
  Bytes p = b.bytes();
  const Bytes status = MSG_EOC_STATUS_t{}.bytes();
  p.insert(p.end(), status.begin(), status.end());
  return p;
}

Bytes deviceList() {
  Bytes p(2);
  wr16(p, 0, 1);
  Box_Info_t b;
  b.Id = kDevice;
  b.fname = "first";
  b.SubMask = {255, 255, 255, 0, 0, 0};
  const Bytes r = b.bytes();
  p.insert(p.end(), r.begin(), r.end());
  return p;
}

// Takes the notifications slowly: nothing at all until the backlog has reached `high` (so the link
// is certainly held back once, however fast this build's worker is) and for `stall` at least, then
// `perNotification` for each one taken. Checks on the way that the device's reports come in the
// order they were sent (`cycle`: the codes and lParams the frames post, taking turns), and keeps the
// most memory it saw in use.
class SlowConsumer {
 public:
  SlowConsumer(tHeadlessReceiver& queue, std::vector<tNotification> cycle, size_t high,
               std::chrono::milliseconds stall, std::chrono::microseconds perNotification)
      : fqueue(queue), fcycle(std::move(cycle)), fhigh(high), fstall(stall), fper(perNotification) {
    fthread = std::thread([this] { run(); });
  }
  ~SlowConsumer() {
    fstop.store(true);
    fthread.join();
  }
  SlowConsumer(const SlowConsumer&) = delete;
  SlowConsumer& operator=(const SlowConsumer&) = delete;

  // Waits until `n` of the device's notifications were taken.
  bool waitForTaken(size_t n, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (ftaken.load() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  size_t taken() const { return ftaken.load(); }
  size_t outOfTurn() const { return fmisses.load(); }
  size_t others() const { return fothers.load(); }  // notifications of other kinds
  double peakMiB() const { return fpeakMiB.load(); }

 private:
  void run() {
    const auto stallEnd = std::chrono::steady_clock::now() + fstall;
    const auto giveUp = stallEnd + 30s;  // the test then fails on the peak, not by hanging
    while (!fstop.load() && (std::chrono::steady_clock::now() < stallEnd ||
                             (fqueue.backlog() < fhigh && std::chrono::steady_clock::now() < giveUp)))
      std::this_thread::sleep_for(1ms);
    std::vector<tNotification> burst;
    while (!fstop.load()) {
      fqueue.takeInto(burst);
      for (const tNotification& n : burst) {
        if (n.code == NTF_SERVER_LINK || n.code == NTF_CMD_REPLY) {
          fothers.fetch_add(1);
          continue;
        }
        const tNotification& want = fcycle[ftaken.load() % fcycle.size()];
        if (n.code != want.code || n.lParam != want.lParam) fmisses.fetch_add(1);
        ftaken.fetch_add(1);
      }
      fpeakMiB.store(std::max(fpeakMiB.load(), memoryMiB()));
      std::this_thread::sleep_for(burst.empty() ? 1ms : fper * static_cast<long>(burst.size()));
    }
  }

  tHeadlessReceiver& fqueue;
  const std::vector<tNotification> fcycle;
  const size_t fhigh;
  const std::chrono::milliseconds fstall;
  const std::chrono::microseconds fper;
  std::atomic<bool> fstop{false};
  std::atomic<size_t> ftaken{0};
  std::atomic<size_t> fmisses{0};
  std::atomic<size_t> fothers{0};
  std::atomic<double> fpeakMiB{0};
  std::thread fthread;
};

// `count` frames taking turns through `cycle`, then `last`, written in pieces of whole frames so the
// server's keep-alive answers fit between them.
void sendFlood(LoopbackServer& server, const std::vector<Bytes>& cycle, size_t count, const Bytes& last) {
  Bytes piece;
  for (size_t i = 0; i < count; ++i) {
    const Bytes& f = cycle[i % cycle.size()];
    piece.insert(piece.end(), f.begin(), f.end());
    if (piece.size() >= 64 * 1024) {
      if (!server.sendBytes(piece)) return;
      piece.clear();
    }
  }
  piece.insert(piece.end(), last.begin(), last.end());
  server.sendBytes(piece);
}

struct tFloodCase {
  const char* name;
  std::vector<Bytes> cycle;          // the frames, taking turns
  size_t count;                      // frames of the cycle sent
  Bytes last;                        // one more frame after them (may be none)
  std::vector<tNotification> posts;  // what each frame of the cycle posts (code and lParam)
  size_t expected;                   // the device's notifications in all, the last frame's included
  std::chrono::milliseconds stall;   // the consumer takes nothing for this long first
  int32_t offtimex;                  // the server's silence limit, seconds
  const char* finalName;             // the device's name once everything was handled
  bool finalOnline;
};

std::ostream& operator<<(std::ostream& os, const tFloodCase& c) {
  return os << c.name;
}

const Bytes kLost = buildframe(CMD_DEV_LOST, {}, kDevice);
const Bytes kFound = buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice);

class LinkBackPressure : public ::testing::TestWithParam<tFloodCase> {};

TEST_P(LinkBackPressure, BacklogAndMemoryStayBoundedAndEveryReportArrivesInOrder) {
  const tFloodCase& c = GetParam();
  LoopbackServer server;
  server.onFrame([](const tRecvFrame& f, LoopbackServer& s) {
    if (f.cmdtype == CMD_HELLO) s.sendFrame(CMD_HELLO, {});
  });
  FakeLinkHost host;
  host.setServer(server.port(), c.offtimex);
  auto queue = std::make_shared<tHeadlessReceiver>(true);
  host.notifier().setReceiver(tReceiver::Main, queue);
  const tNotifier::tBacklogBounds bounds = host.notifier().backlogBounds();
  ASSERT_GT(bounds.high, bounds.low);
  tobjBoxMen men(host);
  men.start();
  ASSERT_TRUE(server.waitForClient(3s));
  ASSERT_TRUE(server.sendFrame(CMD_RES_LIST, deviceList()));
  ASSERT_TRUE(server.sendFrame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice));
  ASSERT_TRUE(queue->waitFor(
      [](const auto& v) {
        return std::any_of(v.begin(), v.end(), [](const tNotification& n) { return n.code == NTF_BOX_ON; });
      },
      5s));
  queue->take();

  const double before = memoryMiB();
  double peak = 0;
  size_t outOfTurn = 0;
  size_t others = 0;
  {
    // 50,000 notifications a second at most: slower than the worker reads these frames in any build.
    SlowConsumer consumer(*queue, c.posts, bounds.high, c.stall, 20us);
    auto writer = std::async(std::launch::async, [&] { sendFlood(server, c.cycle, c.count, c.last); });
    awaitOrAbort(writer, 90s, "the server's flood");
    ASSERT_TRUE(consumer.waitForTaken(c.expected, 60s)) << consumer.taken() << " of " << c.expected;
    std::this_thread::sleep_for(50ms);  // anything more would be a report too many
    EXPECT_EQ(consumer.taken(), c.expected);
    peak = consumer.peakMiB();
    outOfTurn = consumer.outOfTurn();
    others = consumer.others();
  }
  // Past the bound the worker read no more, so the backlog grew by one chunk's reports at most.
  EXPECT_LE(queue->peak(), bounds.high + kChunkFrames);
  EXPECT_GE(queue->peak(), bounds.high) << "the consumer never fell behind: nothing was held back";
  EXPECT_LT(peak - before, 20.0) << kMemory << " " << before << " MiB, at most " << peak << " MiB";
  EXPECT_EQ(outOfTurn, 0u);
  EXPECT_EQ(others, 0u) << "the link never went off line";
  EXPECT_EQ(server.accepts(), 1);
  EXPECT_TRUE(men.link().active());
  auto lock = men.lock();
  tobjBox* box = men.findboxbyframe(kDevice);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->boxRD().fname, c.finalName);
  EXPECT_EQ(box->inited(), c.finalOnline);
  EXPECT_EQ(box->nerror(), c.finalOnline ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, LinkBackPressure,
    ::testing::Values(
        // Lost, found, lost, ... 1,000,000 frames, then lost once more: every one a transition.
        tFloodCase{"LostAndFound",
                   {kLost, kFound},
                   1000000,
                   kLost,
                   {{NTF_BOX_OFF, 0, 0}, {NTF_BOX_ON, 0, 0}},
                   1000001,
                   0ms,
                   3,
                   "first",
                   false},
        // 1,000,000 identity replies, each announced as first contact; the last names the device anew.
        tFloodCase{"IdentityReplies",
                   {buildframe(CMD_DEV_INFO, identity("flood"), kDevice)},
                   1000000,
                   buildframe(CMD_DEV_INFO, identity("last"), kDevice),
                   {{NTF_BOX_ON, 0, 1}},
                   1000001,
                   0ms,
                   3,
                   "last",
                   true},
        // A consumer that takes nothing for longer than the server's silence limit: the bytes waiting
        // unread are the server's sign of life, so the link is neither dropped nor reconnected.
        tFloodCase{"ConsumerStalledPastTheSilenceLimit",
                   {kLost, kFound},
                   200000,
                   {},
                   {{NTF_BOX_OFF, 0, 0}, {NTF_BOX_ON, 0, 0}},
                   200000,
                   3500ms,
                   1,
                   "first",
                   true}),
    [](const ::testing::TestParamInfo<tFloodCase>& info) { return std::string(info.param.name); });

}  // namespace
