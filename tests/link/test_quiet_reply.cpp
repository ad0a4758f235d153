// Frames that change nothing are settled by the registry without their handlers. Whatever a
// stream holds, that must leave exactly what the handlers would have left: the same
// notifications, the same blocks in the readings history, in the same order, and the same device
// state. A registry fed whole chunks is checked against the handlers called frame by frame.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
#include "Notification.h"
#include "tobjBoxMen.h"

namespace {
using Bytes = std::vector<uint8_t>;

class RecordingHost : public FakeLinkHost {
 public:
  void recordreadings(tobjBox& box, const MSG_EOC_CURRENT_VOLTAGE_t& readings) override {
    recorded.emplace_back(box.boxRD().Id, readings);
  }
  std::vector<std::pair<int32_t, MSG_EOC_CURRENT_VOLTAGE_t>> recorded;
};

constexpr uint32_t kDevices = 4;
constexpr uint16_t kUnknown = 99;

Bytes listFrame() {
  Bytes p(2);
  wr16(p, 0, kDevices);
  for (uint32_t id = 1; id <= kDevices; ++id) {
    Box_Info_t b;
    b.Id = id;
    b.SubMask = {255, 255, 255, 0, 0, 0};
    const Bytes r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return buildframe(CMD_RES_LIST, p, 0);
}

// A few values of each reply, so that repeats are common and changes still come.
std::vector<Bytes> statusVariants() {
  std::vector<Bytes> v;
  for (int k = 0; k < 3; ++k) {
    MSG_EOC_STATUS_t s;
    s.P1.link = static_cast<uint8_t>(k == 1);
    s.Coax2.TxCounter = static_cast<uint16_t>(k * 7);  // not a compared field
    s.PoC_ConfigStatus = static_cast<uint16_t>(k == 2 ? 0x00F0 : 0);
    v.push_back(s.bytes());
  }
  v.push_back(Bytes(MSG_EOC_STATUS_t::size - 1, 1));  // cut off
  Bytes longer = v[1];
  longer.push_back(0xAB);  // trailing bytes are ignored
  v.push_back(longer);
  return v;
}

std::vector<Bytes> readingsVariants() {
  std::vector<Bytes> v;
  for (int k = 0; k < 3; ++k) {
    MSG_EOC_CURRENT_VOLTAGE_t r;
    r.Port_Current[3] = static_cast<uint16_t>(100 * k);
    r.Port_Voltage[15] = static_cast<uint16_t>(k == 2 ? 0xFF00 : 0);
    v.push_back(r.bytes());
  }
  v.push_back(Bytes(MSG_EOC_CURRENT_VOLTAGE_t::size - 1, 0));  // cut off
  return v;
}

// One side of the comparison: a registry with its own host, its notifications named by list index.
struct Side {
  Side() {
    men.recvdata(listFrame());
    host.addRule(2);  // a device with a rule: changed readings are evaluated
    host.mainReceiver->take();
  }
  tobjBox* box(uint16_t id) const { return men.getobjboxbyid(id - 1); }
  std::vector<std::tuple<uint16_t, int, uint64_t>> take() {
    std::vector<std::tuple<uint16_t, int, uint64_t>> out;
    for (const auto& n : host.mainReceiver->take()) {
      int index = -1;
      for (int i = 0; i < men.count(); ++i) {
        if (men.getobjboxbyid(i)->handle() == n.wParam) index = i;
      }
      out.emplace_back(n.code, index, n.lParam);
    }
    return out;
  }
  RecordingHost host;
  tobjBoxMen men{host};
};

struct Frame {
  uint16_t cmd;
  Bytes payload;
  uint16_t trailer;
};

// What the handlers do with one frame, called directly.
void handle(Side& s, const Frame& f) {
  tobjBox* box = f.trailer >= 1 && f.trailer <= kDevices ? s.box(f.trailer) : nullptr;
  if (box == nullptr) return;
  if (f.cmd == CMD_EOC_STATUS) box->setstatus(f.payload);
  if (f.cmd == CMD_POC_CURRENT_VOLTAGE) box->recvcurvol(f.payload);
  if (f.cmd == CMD_DEV_LOST) box->setlost();
}

void expectSameDevices(Side& a, Side& b, int round) {
  for (uint16_t id = 1; id <= kDevices; ++id) {
    const tobjBox& x = *a.box(id);
    const tobjBox& y = *b.box(id);
    EXPECT_EQ(x.inited(), y.inited()) << round << " device " << id;
    EXPECT_EQ(x.isfirsted(), y.isfirsted()) << round << " device " << id;
    EXPECT_EQ(x.nerror(), y.nerror()) << round << " device " << id;
    EXPECT_EQ(x.status(), y.status()) << round << " device " << id;
    EXPECT_EQ(x.statusNew(), y.statusNew()) << round << " device " << id;
    EXPECT_EQ(x.curvol(), y.curvol()) << round << " device " << id;
  }
}
}  // namespace

TEST(QuietReply, ChunksLeaveWhatTheHandlersLeaveFrameByFrame) {
  const auto status = statusVariants();
  const auto readings = readingsVariants();
  std::mt19937 rng(7);
  Side chunked, reference;
  for (int round = 0; round < 400; ++round) {
    // A chunk of up to 12 frames, most of them repeats of a few values.
    std::vector<Frame> frames;
    for (unsigned n = 1 + rng() % 12; n > 0; --n) {
      const auto device = static_cast<uint16_t>(rng() % 9 == 0 ? kUnknown : 1 + rng() % kDevices);
      switch (rng() % 16) {
        case 0:
          frames.push_back({CMD_HELLO, {}, 0});
          break;
        case 1:
          frames.push_back({CMD_DEV_LOST, {}, device});
          break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
          frames.push_back({CMD_EOC_STATUS, status[rng() % 100 < 85 ? 0 : rng() % status.size()], device});
          break;
        default:
          frames.push_back(
              {CMD_POC_CURRENT_VOLTAGE, readings[rng() % 100 < 80 ? 0 : rng() % readings.size()], device});
          break;
      }
    }
    Bytes chunk;
    for (const Frame& f : frames) {
      const Bytes b = buildframe(f.cmd, f.payload, f.trailer);
      chunk.insert(chunk.end(), b.begin(), b.end());
    }
    chunked.men.recvdata(chunk);
    for (const Frame& f : frames) handle(reference, f);
    ASSERT_EQ(chunked.take(), reference.take()) << "round " << round;

    // Now and then the console takes a change over, or the operator switches ports.
    const auto device = static_cast<uint16_t>(1 + rng() % kDevices);
    switch (rng() % 6) {
      case 0:
        chunked.box(device)->acceptNewStatus();
        reference.box(device)->acceptNewStatus();
        break;
      case 1:
        chunked.box(device)->setAcceptedConfig(0x00F0);
        reference.box(device)->setAcceptedConfig(0x00F0);
        break;
      default:
        break;
    }
    expectSameDevices(chunked, reference, round);
  }
  EXPECT_EQ(chunked.host.recorded, reference.host.recorded);
  EXPECT_EQ(chunked.host.evaluations.load(), reference.host.evaluations.load());
  EXPECT_GT(chunked.host.evaluations.load(), 0);
  EXPECT_GT(chunked.host.recorded.size(), 1000u);
}

// Repeated reading blocks held back within a chunk reach the history in frame order, around a
// change of the same device, with the time of their chunk.
TEST(QuietReply, RepeatsAreToldInTheirPlaceAroundAChange) {
  Side s;
  MSG_EOC_CURRENT_VOLTAGE_t a, b;
  a.Port_Current[0] = 5;
  b.Port_Current[0] = 6;
  auto frameOf = [](const MSG_EOC_CURRENT_VOLTAGE_t& r, uint16_t id) {
    return buildframe(CMD_POC_CURRENT_VOLTAGE, r.bytes(), id);
  };
  s.men.recvdata(frameOf(a, 1));
  s.host.recorded.clear();
  Bytes chunk;
  for (const Bytes& f : {frameOf(a, 1), frameOf(a, 1), frameOf(b, 1), frameOf(b, 1), frameOf(a, 3)}) {
    chunk.insert(chunk.end(), f.begin(), f.end());
  }
  s.men.recvdata(chunk);
  const std::vector<std::pair<int32_t, MSG_EOC_CURRENT_VOLTAGE_t>> expected{
      {1, a}, {1, a}, {1, b}, {1, b}, {3, a}};
  EXPECT_EQ(s.host.recorded, expected);
  EXPECT_NE(s.box(1)->curvolTime(), std::chrono::system_clock::time_point{});
}
