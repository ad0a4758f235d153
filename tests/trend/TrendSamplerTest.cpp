#include <gtest/gtest.h>

#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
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

}  // namespace
