// The registry against a management server that answers every request at once, on its own
// thread, and reads slowly (200 KB/s by default): the console must keep reading the answers while
// its own requests wait, or both sides stall. Reports seconds from the device list to all devices
// initialised, how often the link was judged off line and how many connections the server saw.
//
//   tarvelion-slow-server [--devices 65535] [--read-rate 204800] [--limit 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "LoopbackServer.h"
#include "Notification.h"
#include "WireRecords.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
std::vector<uint8_t> listOf(uint32_t first, uint32_t count) {
  std::vector<uint8_t> p(2);
  wr16(p, 0, static_cast<uint16_t>(count));
  for (uint32_t id = first; id < first + count; ++id) {
    Box_Info_t b;
    b.Id = id;
    b.SubMask = {255, 255, 255, 0, 0, 0};
    const std::vector<uint8_t> r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return p;
}

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}
}  // namespace

int main(int argc, char** argv) {
  uint32_t devices = 65535;
  size_t readRate = 200 * 1024;
  double limit = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const double v = std::stod(argv[i + 1]);
    if (k == "--devices")
      devices = static_cast<uint32_t>(std::clamp(v, 1.0, 65535.0));
    else if (k == "--read-rate")
      readRate = static_cast<size_t>(v);
    else if (k == "--limit")
      limit = v;
    else
      throw std::runtime_error("unknown option " + k);
  }

  LoopbackServer server(8192);  // a small receive buffer: the client's sends block soon
  server.setReadRate(readRate);
  server.onFrame([devices](const tRecvFrame& f, LoopbackServer& s) {
    switch (f.cmdtype) {
      case CMD_HELLO:
        s.sendFrame(CMD_HELLO, {});
        break;
      case CMD_RES_LIST:
        for (uint32_t first = 1; first <= devices; first += 1000)
          s.sendFrame(CMD_RES_LIST, listOf(first, std::min<uint32_t>(1000, devices + 1 - first)));
        break;
      case CMD_EOC_STATUS:
        s.sendFrame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), f.trailer);
        break;
      default:
        break;
    }
  });
  FakeLinkHost host;
  host.setServer(server.port(), 3);  // three seconds without a byte is silence
  auto& ntf = *host.mainReceiver;
  tobjBoxMen men(host);
  const auto t0 = Clock::now();
  men.start();
  if (!ntf.waitForCode(NTF_CMD_REPLY, 10s)) {
    std::puts("no device list");
    return 1;
  }
  while (men.count() < static_cast<int>(devices) && since(t0) < limit) std::this_thread::sleep_for(10ms);
  const auto listed = Clock::now();
  men.startdev();
  size_t inited = 0;
  while ((inited = ntf.count(NTF_BOX_ON)) < devices && since(t0) < limit) std::this_thread::sleep_for(50ms);
  const double initSeconds = std::chrono::duration<double>(Clock::now() - listed).count();
  std::this_thread::sleep_for(5s);  // a few more passes: a stall would show as silence now
  std::printf("devices: %u\n", devices);
  std::printf("server_read_rate_bytes_per_s: %zu\n", readRate);
  std::printf("devices_listed: %d\n", men.count());
  std::printf("devices_initialised: %zu\n", ntf.count(NTF_BOX_ON));
  std::printf("list_to_all_initialised_s: %.3f\n", inited >= devices ? initSeconds : -1.0);
  std::printf("server_link_notifications: %zu\n", ntf.count(NTF_SERVER_LINK));
  std::printf("server_accepts: %d\n", server.accepts());
  std::printf("status_requests_received: %zu\n", server.count(CMD_EOC_STATUS));
  return inited >= devices && ntf.count(NTF_SERVER_LINK) == 0 && server.accepts() == 1 ? 0 : 1;
}
