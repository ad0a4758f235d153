// "Sample every chassis every N s" through the real application object: with the setting on, every
// chassis of the server's list gets its readings query on the link, not only those with a rule.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "ByteIO.h"
#include "Commands.h"
#include "LoopbackServer.h"
#include "Notification.h"
#include "WireRecords.h"
#include "tApp.h"
#include "tHeadlessReceiver.h"
#include "tTrendRecorder.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;

namespace {
class tSampleDir {
 public:
  tSampleDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-sampling-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fpath = tmpl;
  }
  ~tSampleDir() {
    std::error_code ec;
    std::filesystem::remove_all(fpath, ec);
  }
  const std::filesystem::path& path() const { return fpath; }

 private:
  std::filesystem::path fpath;
};

std::vector<uint8_t> listOf(uint16_t devices) {
  std::vector<uint8_t> p(2);
  wr16(p, 0, devices);
  for (uint16_t id = 1; id <= devices; ++id) {
    Box_Info_t b;
    b.Id = id;
    b.SubMask = {255, 255, 255, 0, 0, 0};
    const auto r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return p;
}

std::set<uint16_t> queried(const std::vector<tRecvFrame>& frames) {
  std::set<uint16_t> ids;
  for (const auto& f : frames)
    if (f.cmdtype == CMD_POC_CURRENT_VOLTAGE) ids.insert(f.trailer);
  return ids;
}
}  // namespace

TEST(TrendSampling, EveryChassisOfTheListIsQueried) {
  constexpr uint16_t kChassis = 7;
  LoopbackServer server;
  server.onFrame([](const tRecvFrame& f, LoopbackServer& s) {
    switch (f.cmdtype) {
      case CMD_HELLO:
        s.sendFrame(CMD_HELLO, {});
        break;
      case CMD_RES_LIST:
        s.sendFrame(CMD_RES_LIST, listOf(kChassis));
        break;
      case CMD_EOC_STATUS:
        s.sendFrame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), f.trailer);
        break;
      default:
        break;
    }
  });
  tSampleDir dir;
  tApp app(dir.path());
  auto inbox = std::make_shared<tHeadlessReceiver>();
  app.notifier().setReceiver(tReceiver::Main, inbox);
  app.setServerIp("127.0.0.1");
  app.setLocalParams(server.port(), app.sysrun().offtime, app.sysrun().logclear, app.sysrun().querytime);
  auto trend = app.trend().settings();
  trend.sampleSeconds = 2;
  app.trend().setSettings(trend);
  tobjBoxMen& reg = app.createRegistry();
  app.start();
  reg.startdev();  // polling on, as the window and the service do once the list is in
  ASSERT_TRUE(inbox->waitFor(
      [](const auto& v) {
        return std::count_if(v.begin(), v.end(), [](auto& n) { return n.code == NTF_BOX_ON; }) == kChassis;
      },
      10s));
  // None of them has a rule, so every query comes from the sampling. One interval spreads them out;
  // the deadline leaves room for a loaded machine.
  std::set<uint16_t> all;
  for (uint16_t id = 1; id <= kChassis; ++id) all.insert(id);
  EXPECT_TRUE(server.waitFor([&](const auto& f) { return queried(f) == all; }, 15s))
      << "queried: " << queried(server.frames()).size() << " of " << kChassis;
}
