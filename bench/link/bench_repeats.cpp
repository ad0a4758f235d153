// What a server that repeats itself costs: one million CMD_DEV_LOST frames for a chassis (all but
// the first for a chassis that is already lost), one million status replies flipping between two states the
// console has not taken over yet, and one million equal presence replies, fed in the net worker's 5120-byte
// chunks to a registry whose main receiver keeps every notification (a console that does not keep up).
// Printed: the notifications queued and the growth of the resident set, against the baseline of the same run:
// the same receiver holding one notification per lost frame, as each repeat used to post one.
//
// Then reports that each mean something and cannot be merged: a loopback server writes 1,000,000 frames for
// one chassis, lost and found by turns, as fast as the socket takes them, to a registry whose net worker
// reads them and a consumer that handles a notification in 2 us (500,000 a second, slower than the worker).
// Runs taking turns, five each: the link held back while the backlog is past its bound (as built) against the
// same code with no bound (tNotifier::tBacklogBounds high 0, which is how the link worked before). Medians of
// the backlog's peak, the resident set's growth and the time until the last notification was handled, and
// their ratios.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <span>
#include <thread>
#include <vector>

#include "ByteIO.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "ProcessFigures.h"
#include "tEvent.h"
#include "tHeadlessReceiver.h"
#include "tLinkHost.h"
#include "tNotifier.h"
#include "tobjBoxMen.h"

namespace {
constexpr size_t kChunk = 5120;
constexpr int kRepeats = 1'000'000;
constexpr uint16_t kDevice = 7;

class RepeatHost : public tLinkHost {
 public:
  tLinkSettings linkSettings() const override {
    tLinkSettings s;
    s.port = fport;
    return s;
  }
  void setPort(uint16_t port) { fport = port; }
  bool active() const override { return true; }
  tEvent& shutdownEvent() override { return fevent; }
  tNotifier& notifier() override { return fnotifier; }
  pboxpowalarms getrule(int32_t) override { return nullptr; }
  void evalpowalarm(tobjBox&) override {}
  int64_t logRowCount() override { return 0; }
  void shrinkLog(int64_t) override {}

 private:
  tEvent fevent;
  tNotifier fnotifier;
  uint16_t fport = 8088;
};

std::vector<uint8_t> deviceList() {
  std::vector<uint8_t> p(2);
  wr16(p, 0, 1);
  Box_Info_t b;
  b.Id = kDevice;
  b.SubMask = {255, 255, 255, 0, 0, 0};
  const auto r = b.bytes();
  p.insert(p.end(), r.begin(), r.end());
  return buildframe(CMD_RES_LIST, p, 0);
}

// `frames` repeated to kRepeats frames in all, handed over in chunks of whole frames that fill up to
// kChunk bytes, made in one buffer as they go: the stream itself takes no memory.
void feed(tobjBoxMen& men, const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunk + 256);
  for (int i = 0; i < kRepeats; ++i) {
    const auto& f = frames[static_cast<size_t>(i) % frames.size()];
    if (chunk.size() + f.size() > kChunk) {
      men.recvdata(chunk);
      chunk.clear();
    }
    chunk.insert(chunk.end(), f.begin(), f.end());
  }
  men.recvdata(chunk);
}
}  // namespace

namespace {
// ---- lost and found over loopback ----

constexpr int kFloodFrames = 1'000'000;
constexpr auto kPerNotification = std::chrono::microseconds(2);

// One connection's server side on 127.0.0.1: accepts the registry, writes the list, a first status and the
// flood, and reads whatever the registry sends so that its keep-alives never fill the socket.
class FloodServer {
 public:
  FloodServer() {
    flisten = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(flisten, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(flisten, 1) != 0 ||
        ::getsockname(flisten, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    fport = ntohs(a.sin_port);
  }
  ~FloodServer() {
    if (fwriter.joinable()) fwriter.join();
    fstop.store(true);
    if (freader.joinable()) freader.join();
    if (fclient >= 0) ::close(fclient);
    ::close(flisten);
  }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;
  uint16_t port() const { return fport; }

  // Accepts the registry's connection and starts writing `stream` on a thread of its own.
  void serve(const std::vector<uint8_t>& stream) {
    fclient = ::accept4(flisten, nullptr, nullptr, SOCK_CLOEXEC);
    if (fclient < 0) std::abort();
    timeval tv{0, 100000};
    setsockopt(fclient, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    freader = std::thread([this] {
      uint8_t buf[4096];
      while (!fstop.load()) ::recv(fclient, buf, sizeof buf, 0);
    });
    fwriter = std::thread([this, &stream] {
      for (size_t sent = 0; sent < stream.size();) {
        const ssize_t n = ::send(fclient, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    });
  }

 private:
  int flisten = -1;
  int fclient = -1;
  uint16_t fport = 0;
  std::atomic<bool> fstop{false};
  std::thread freader;
  std::thread fwriter;
};

void spin(std::chrono::nanoseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
  }
}

struct tFloodFigures {
  double peak = 0;     // notifications waiting at most
  double growth = 0;   // MiB of resident set
  double seconds = 0;  // from the first flood byte to the last notification handled
  bool held = false;   // lost and found by turns to the end, none missing
};

tFloodFigures floodOnce(const std::vector<uint8_t>& stream, tNotifier::tBacklogBounds bounds) {
  FloodServer server;
  RepeatHost host;
  host.setPort(server.port());
  host.notifier().setBacklogBounds(bounds);
  auto queue = std::make_shared<tHeadlessReceiver>(true);
  host.notifier().setReceiver(tReceiver::Main, queue);
  tobjBoxMen men(host);
  men.start();
  const double before = statusMiB("VmRSS:");
  double most = before;
  const auto begin = std::chrono::steady_clock::now();
  server.serve(stream);
  // The list and the first status post two notifications; then each frame posts one.
  const size_t expected = 2 + kFloodFrames;
  size_t taken = 0;
  bool inTurn = true;
  std::vector<tNotification> burst;
  const auto giveUp = begin + std::chrono::seconds(120);
  while (taken < expected && std::chrono::steady_clock::now() < giveUp) {
    queue->takeInto(burst);
    for (const tNotification& n : burst) {
      if (taken >= 2) inTurn &= n.code == ((taken - 2) % 2 == 0 ? NTF_BOX_OFF : NTF_BOX_ON);
      ++taken;
      spin(kPerNotification);
    }
    if (burst.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    most = std::max(most, statusMiB("VmRSS:"));
  }
  tFloodFigures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  f.peak = static_cast<double>(queue->peak());
  f.growth = most - before;
  f.held = taken == expected && inTurn;
  return f;
}

std::vector<uint8_t> floodStream() {
  std::vector<uint8_t> s = deviceList();
  const auto first = buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice);
  s.insert(s.end(), first.begin(), first.end());
  const auto lost = buildframe(CMD_DEV_LOST, {}, kDevice);
  const auto found = first;
  for (int i = 0; i < kFloodFrames; ++i) {
    const auto& f = i % 2 == 0 ? lost : found;
    s.insert(s.end(), f.begin(), f.end());
  }
  return s;
}

bool benchFlood() {
  constexpr int kRuns = 5;
  const std::vector<uint8_t> stream = floodStream();
  const tNotifier::tBacklogBounds heldBounds{};
  const tNotifier::tBacklogBounds unbounded{0, 0};
  std::vector<double> peak[2], growth[2], seconds[2];
  bool allArrived = true;
  for (int run = 0; run < kRuns; ++run) {
    for (int held = 0; held < 2; ++held) {  // the baseline first in each pair
      const tFloodFigures f = floodOnce(stream, held ? heldBounds : unbounded);
      allArrived &= f.held;
      peak[held].push_back(f.peak);
      growth[held].push_back(f.growth);
      seconds[held].push_back(f.seconds);
    }
  }
  std::printf(
      "\nlost and found by turns over loopback: %d frames, a consumer at %lld us a notification, %d runs "
      "each\n",
      kFloodFrames, static_cast<long long>(kPerNotification.count()), kRuns);
  std::printf("%-28s %14s %14s %14s\n", "median", "no bound", "held back", "ratio");
  const auto row = [](const char* what, std::vector<double>* v, const char* fmt) {
    const double base = median(v[0]);
    const double held = median(v[1]);
    std::printf("%-28s ", what);
    std::printf(fmt, base);
    std::printf(" ");
    std::printf(fmt, held);
    std::printf(" %14.3f\n", base > 0 ? held / base : 0.0);
  };
  row("backlog peak (notifications)", peak, "%14.0f");
  row("resident set growth (MiB)", growth, "%14.1f");
  row("until all handled (s)", seconds, "%14.2f");
  std::printf("bound: %zu notifications (low-water mark %zu); every notification arrived, in turn: %s\n",
              heldBounds.high, heldBounds.low, allArrived ? "yes" : "NO");
  return allArrived && median(peak[1]) <= static_cast<double>(heldBounds.high + 5120 / kFrameOverhead);
}
}  // namespace

int main() {
  RepeatHost host;
  auto main = std::make_shared<tHeadlessReceiver>();
  host.notifier().setReceiver(tReceiver::Main, main);
  tobjBoxMen men(host);
  men.recvdata(deviceList());
  men.recvdata(buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice));
  // The console reports what it takes, as its notification dispatch does.
  for (const tNotification& n : main->take()) host.notifier().taken(tReceiver::Main, n);

  const double rssBefore = statusMiB("VmRSS:");
  feed(men, {buildframe(CMD_DEV_LOST, {}, kDevice)});
  const size_t lost = main->count(NTF_BOX_OFF);
  men.recvdata(buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice));  // back on line
  MSG_EOC_STATUS_t a;
  a.PoC_ConfigStatus = 1;
  MSG_EOC_STATUS_t b;
  b.PoC_SupplyStatus = 1;
  feed(men, {buildframe(CMD_EOC_STATUS, a.bytes(), kDevice), buildframe(CMD_EOC_STATUS, b.bytes(), kDevice)});
  const size_t changes = main->count(NTF_STATUS_CHANGED);
  std::vector<uint8_t> presence(ServiceCard_Present_t::size);
  ServiceCard_Present_t{0x8002, 2, 0, 0}.encode(presence);
  feed(men, {buildframe(CMD_CARD_PRESENT, presence, kDevice)});
  const size_t queued = main->all().size();
  const double rssAfter = statusMiB("VmRSS:");

  // Baseline: one queued notification for each lost frame.
  auto baseline = std::make_shared<tHeadlessReceiver>();
  const double baseBefore = statusMiB("VmRSS:");
  for (int i = 0; i < kRepeats; ++i) baseline->deliver({NTF_BOX_OFF, 1, 0});
  const double baseAfter = statusMiB("VmRSS:");

  std::printf("frames: %d lost, %d status, %d presence\n", kRepeats, kRepeats, kRepeats);
  std::printf("lost notifications: %zu, status changes queued: %zu, notifications queued in all: %zu\n", lost,
              changes, queued);
  std::printf("resident set growth: %.1f MiB\n", rssAfter - rssBefore);
  std::printf("baseline, %d notifications queued (one per lost frame): %.1f MiB\n", kRepeats,
              baseAfter - baseBefore);
  const bool flood = benchFlood();
  return lost == 1 && changes == 1 && flood ? 0 : 1;
}
