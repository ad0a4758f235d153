#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
#include "LoopbackServer.h"
#include "WireRecords.h"
#include "tTrendSampler.h"
#include "tobjBoxMen.h"

namespace {
using namespace std::chrono_literals;

// Six listed devices: 1..5 report their status (initialised), 6 never does; device 2 has a rule.
class Sampler : public ::testing::Test {
 protected:
  Sampler() {
    host.addRule(2);
    std::vector<uint8_t> list(2);
    wr16(list, 0, 6);
    for (uint16_t id = 1; id <= 6; ++id) {
      Box_Info_t b;
      b.Id = id;
      auto r = b.bytes();
      list.insert(list.end(), r.begin(), r.end());
    }
    men.recvdata(buildframe(CMD_RES_LIST, list, 0));
    for (uint16_t id = 1; id <= 5; ++id)
      men.recvdata(buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), id));
  }
  // Lists further devices (a later part of the server's list) and has them report their status.
  void listMore(std::initializer_list<uint16_t> ids) {
    std::vector<uint8_t> list(2);
    wr16(list, 0, static_cast<uint16_t>(ids.size()));
    for (uint16_t id : ids) {
      Box_Info_t b;
      b.Id = id;
      auto r = b.bytes();
      list.insert(list.end(), r.begin(), r.end());
    }
    men.recvdata(buildframe(CMD_RES_LIST, list, 0));
    for (uint16_t id : ids) men.recvdata(buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), id));
  }
  FakeLinkHost host;
  tobjBoxMen men{host};
  tTrendSampler sampler;
  tTrendSampler::Clock::time_point t0 = tTrendSampler::Clock::now();
};

TEST_F(Sampler, OffByDefault) {
  EXPECT_EQ(sampler.step(men, t0, 0s), 0);
  EXPECT_EQ(sampler.step(men, t0 + 100s, 0s), 0);
}

TEST_F(Sampler, EveryInitialisedChassisWithoutARuleOnceAnInterval) {
  // Devices 1, 3, 4, 5 (list index 0, 2, 3, 4) are sampled; first due after index mod 3 seconds.
  struct tStep {
    std::chrono::seconds at;
    int sent;
  };
  const tStep steps[] = {{0s, 2},  // index 0 and 3 (3 mod 3 = 0) are due at once
                         {1s, 1},  // index 4
                         {2s, 1},  // index 2
                         {3s, 2},  // index 0 and 3 again
                         {4s, 1}, {5s, 1}, {6s, 2}};
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(sampler.step(men, t0 + steps[i].at, 3s), steps[i].sent) << steps[i].at.count();
}

// The queries go out on a live link, so the test sees which devices each step asked.
TEST_F(Sampler, DevicesThatComeAndGoLeaveTheOthersOnTheirSeconds) {
  LoopbackServer server;
  host.setServer(server.port());
  men.link().IOstart();
  ASSERT_TRUE(men.link().active());
  const auto remove = [&](int32_t id) {
    tbox r;
    r.Id = id;
    men.delbox(r);
  };
  const auto setRule = [&](int32_t id, bool on) {
    auto held = men.lock();
    tobjBox* box = men.findboxbyframe(static_cast<uint16_t>(id));
    box->setpowalarms(on ? &host.addRule(id) : nullptr);
  };
  // Sampled at first: devices 1, 3, 4, 5 at list index 0, 2, 3, 4, first due after 0, 2, 0, 1 s.
  struct tStep {
    std::chrono::seconds at;
    std::function<void()> before;
    std::set<uint16_t> asked;
  };
  const tStep steps[] = {
      {0s, {}, {1, 4}},
      // Everyone behind device 1 moves up one place in the list, and keeps its second.
      {1s, [&] { remove(1); }, {5}},
      {2s, {}, {3}},
      // Appended at index 5: first due 5 mod 3 = 2 s after it is first seen.
      {3s, [&] { listMore({7}); }, {4}},
      {4s, {}, {5}},
      {5s, {}, {3, 7}},
      // A device given a rule is queried by the PoC worker instead; once the rule is gone it starts
      // afresh (index 2: due 2 s after it is seen again).
      {6s, [&] { setRule(4, true); }, {}},
      {7s, [&] { setRule(4, false); }, {5}},
      {8s, {}, {3, 7}},
      {9s, {}, {4}},
  };
  for (const tStep& step : steps) {
    if (step.before) step.before();
    server.clearFrames();
    const int sent = sampler.step(men, t0 + step.at, 3s);
    std::set<uint16_t> asked;
    for (const tRecvFrame& f : server.flushWith(LoopbackServer::kFlushMarker,
                                                [&] { men.sendsrvcmd(LoopbackServer::kFlushMarker, {}); }))
      if (f.cmdtype == CMD_POC_CURRENT_VOLTAGE) asked.insert(f.trailer);
    EXPECT_EQ(asked, step.asked) << "at " << step.at.count() << " s";
    EXPECT_EQ(sent, static_cast<int>(step.asked.size())) << "at " << step.at.count() << " s";
  }
}

}  // namespace
