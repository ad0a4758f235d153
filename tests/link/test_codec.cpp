// Frame building and the cutting of frames out of the received byte stream.
#include <gtest/gtest.h>

#include <random>

#include "Commands.h"
#include "FrameCodec.h"
#include "WireRecords.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct Cut {
  uint16_t cmdtype;
  Bytes payload;
  uint16_t trailer;
  bool operator==(const Cut&) const = default;
};

// A receive state that keeps copies of the frames it cut.
class Receiver {
 public:
  Receiver()
      : state(
            [this](const tFrame& f) {
              cuts.push_back({f.cmdtype, {f.payload.begin(), f.payload.end()}, f.trailer});
            },
            [this] { return active; }) {}
  void feed(const Bytes& b) { state.recvdata(b); }
  void feedIn(const Bytes& b, size_t chunk) {
    for (size_t i = 0; i < b.size(); i += chunk)
      state.recvdata(std::span(b).subspan(i, std::min(chunk, b.size() - i)));
  }
  std::vector<Cut> cuts;
  bool active = true;
  tRecvState state;
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes statusRecord() {
  Bytes r(MSG_EOC_STATUS_t::size);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 3);
  return r;
}
}  // namespace

TEST(BuildFrame, ExactBytes) {
  EXPECT_EQ(buildframe(CMD_HELLO, {}, 0),
            (Bytes{0xFF, 0xFF, 0xFE, 0xFE, 0x02, 0x00, 0x06, 0x00, 0x00, 0x00}));
  EXPECT_EQ(buildframe(CMD_DEV_DEL, {}, 5),
            (Bytes{0xFF, 0xFF, 0xFE, 0xFE, 0x10, 0x00, 0x06, 0x00, 0x05, 0x00}));
  const Bytes status = statusRecord();
  const Bytes frame = buildframe(CMD_EOC_STATUS, status, 0x0102);
  ASSERT_EQ(frame.size(), 71u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), (Bytes{0xFF, 0xFF, 0xFE, 0xFE, 0x0B, 0x00, 0x43, 0x00}));
  EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 69), status);
  EXPECT_EQ(frame[69], 0x02);
  EXPECT_EQ(frame[70], 0x01);
}

TEST(RecvState, KeepAliveIsCutWithEmptyPayload) {
  Receiver r;
  r.feed(buildframe(CMD_HELLO, {}, 0));
  ASSERT_EQ(r.cuts.size(), 1u);
  EXPECT_EQ(r.cuts[0], (Cut{CMD_HELLO, {}, 0}));
  EXPECT_EQ(r.state.frecvlen(), 0u);
  EXPECT_EQ(r.state.fcmdlen(), 0);
}

TEST(RecvState, TwoFramesInOneChunkAreDispatchedInOrder) {
  Receiver r;
  r.feed(cat({buildframe(CMD_EOC_STATUS, statusRecord(), 0x0102), buildframe(CMD_DEV_LOST, {}, 7)}));
  ASSERT_EQ(r.cuts.size(), 2u);
  EXPECT_EQ(r.cuts[0], (Cut{CMD_EOC_STATUS, statusRecord(), 0x0102}));
  EXPECT_EQ(r.cuts[1], (Cut{CMD_DEV_LOST, {}, 7}));
  EXPECT_EQ(r.state.frecvlen(), 0u);
}

TEST(RecvState, FrameInThreeChunksWithSplitHeaderIsDispatchedOnceAtTheEnd) {
  Receiver r;
  const Bytes f = buildframe(CMD_EOC_STATUS, statusRecord(), 3);
  r.feed(Bytes(f.begin(), f.begin() + 3));  // ends inside the header
  r.feed(Bytes(f.begin() + 3, f.begin() + 40));
  EXPECT_TRUE(r.cuts.empty());
  EXPECT_EQ(r.state.fcmdlen(), 67);  // the header is pending
  r.feed(Bytes(f.begin() + 40, f.end()));
  ASSERT_EQ(r.cuts.size(), 1u);
  EXPECT_EQ(r.cuts[0].trailer, 3);
}

TEST(RecvState, StrayBytesBeforeAHeaderAreDiscarded) {
  // 00 FF FF FF FE FE ...: the header starts at the second FF.
  Receiver r;
  const Bytes f = buildframe(CMD_DEV_LOST, {}, 9);
  r.feed(cat({{0x00, 0xFF}, f}));
  ASSERT_EQ(r.cuts.size(), 1u);
  EXPECT_EQ(r.cuts[0], (Cut{CMD_DEV_LOST, {}, 9}));
  EXPECT_EQ(r.state.frecvlen(), 0u);
}

TEST(RecvState, EightByteChunkWaitsForMore) {
  Receiver r;
  const Bytes f = buildframe(CMD_DEV_LOST, {}, 1);
  r.feed(Bytes(f.begin(), f.begin() + 8));
  EXPECT_TRUE(r.cuts.empty());
  EXPECT_EQ(r.state.frecvlen(), 8u);
  EXPECT_EQ(r.state.fcmdlen(), 0);  // not even examined: a header needs 9 held bytes
  r.feed(Bytes(f.begin() + 8, f.end()));
  EXPECT_EQ(r.cuts.size(), 1u);
}

TEST(RecvState, NoiseKeepsOnlyTheTailThatMayStartAHeader) {
  for (auto [n, kept] : {std::pair<size_t, size_t>{20, 8}, {21, 7}, {9, 7}, {8, 8}}) {
    Receiver r;
    Bytes noise(n);
    for (size_t i = 0; i < n; ++i) noise[i] = static_cast<uint8_t>(0x10 + i);
    r.feed(noise);
    EXPECT_EQ(r.state.frecvlen(), kept) << n;
    EXPECT_EQ(Bytes(r.state.held().begin(), r.state.held().end()), Bytes(noise.end() - kept, noise.end()))
        << n;
  }
}

TEST(RecvState, LongFrameIsWaitedForUntilComplete) {
  Receiver r;
  Bytes payload(1994, 0x5A);
  const Bytes f = buildframe(CMD_POC_CURRENT_VOLTAGE, payload, 4);
  ASSERT_EQ(f[6] | (f[7] << 8), 2000);
  r.feed(Bytes(f.begin(), f.begin() + 2003));
  EXPECT_TRUE(r.cuts.empty());
  r.feed(Bytes(f.begin() + 2003, f.end()));
  ASSERT_EQ(r.cuts.size(), 1u);
  EXPECT_EQ(r.cuts[0].payload, payload);
}

TEST(RecvState, LargestFrameGrowsTheBuffer) {
  Receiver r;
  const Bytes f = buildframe(CMD_RES_LIST, Bytes(65525, 0x11), 0);  // length field 65531, total 65535
  r.feedIn(f, 5120);
  ASSERT_EQ(r.cuts.size(), 1u);
  EXPECT_EQ(r.cuts[0].payload.size(), 65525u);
  EXPECT_GE(r.state.frecvbuflen(), 65535u);
}

TEST(RecvState, ImpossibleLengthsAreSkippedWithoutStalling) {
  // Length fields below 6 cannot hold command, length and trailer; 65532 and more overflow the
  // 16-bit total. Each such header is dropped and the frame behind it is still found.
  for (uint16_t bad : {0, 1, 5, 65532, 65535}) {
    Receiver r;
    Bytes header = {
        0xFF, 0xFF, 0xFE, 0xFE, 0x0B, 0x00, static_cast<uint8_t>(bad), static_cast<uint8_t>(bad >> 8)};
    r.feed(cat({header, buildframe(CMD_DEV_LOST, {}, 2)}));
    ASSERT_EQ(r.cuts.size(), 1u) << bad;
    EXPECT_EQ(r.cuts[0], (Cut{CMD_DEV_LOST, {}, 2})) << bad;
    EXPECT_EQ(r.state.frecvlen(), 0u) << bad;
  }
}

TEST(RecvState, ScanStopsWithoutDiscardingWhenShuttingDown) {
  Receiver r;
  r.active = false;
  const Bytes stream = cat({Bytes(20, 0x33), buildframe(CMD_HELLO, {}, 0)});
  r.feed(stream);
  EXPECT_TRUE(r.cuts.empty());
  EXPECT_EQ(r.state.frecvlen(), stream.size());
}

TEST(RecvState, ChunkingNeverChangesWhatIsCut) {
  // A recorded mixture of frames and noise (noise never holds FF or FE, so it forms no header)
  // must yield the same frames however the stream is cut into chunks.
  std::mt19937 rng(7);
  Bytes stream;
  std::vector<Cut> expected;
  for (int i = 0; i < 300; ++i) {
    Bytes noise(rng() % 12);
    for (auto& b : noise) b = static_cast<uint8_t>(rng() % 0xFE);
    stream.insert(stream.end(), noise.begin(), noise.end());
    Bytes payload(rng() % 130);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    const auto cmd = static_cast<uint16_t>(rng() % 20);
    const auto trailer = static_cast<uint16_t>(rng());
    const Bytes f = buildframe(cmd, payload, trailer);
    stream.insert(stream.end(), f.begin(), f.end());
    expected.push_back({cmd, payload, trailer});
  }
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{5120}, stream.size()}) {
    Receiver r;
    r.feedIn(stream, chunk);
    EXPECT_EQ(r.cuts, expected) << "chunk " << chunk;
  }
}

// Header bytes in front of a frame: the scan skips by the fourth byte of each candidate, so stray
// FF and FE bytes are where a wrong skip would step over the real header.
TEST(RecvState, HeaderLikeBytesBeforeAFrameNeverHideIt) {
  const Bytes prefixes[] = {
      {0xFF},
      {0xFF, 0xFF},
      {0xFF, 0xFF, 0xFE},
      {0xFE, 0xFF, 0xFF},
      {0xFF, 0xFF, 0xFF, 0xFE},
      {0xFE, 0xFE},
      {0xFF, 0xFE, 0xFE},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
      {0x00, 0xFF, 0xFF, 0xFE, 0xFF},
  };
  const Bytes status = statusRecord();
  const std::vector<Cut> expected = {{CMD_EOC_STATUS, status, 0x0102}, {CMD_HELLO, {}, 0}};
  for (const Bytes& prefix : prefixes) {
    const Bytes stream =
        cat({prefix, buildframe(CMD_EOC_STATUS, status, 0x0102), buildframe(CMD_HELLO, {}, 0)});
    for (size_t chunk : {size_t{1}, size_t{3}, stream.size()}) {
      Receiver r;
      r.feedIn(stream, chunk);
      EXPECT_EQ(r.cuts, expected) << "prefix of " << prefix.size() << " bytes, starting " << int{prefix[0]}
                                  << ", chunk " << chunk;
      EXPECT_EQ(r.state.frecvlen(), 0u);
    }
  }
}

TEST(RecvState, ResetForgetsHeldBytesAndThePendingHeader) {
  Receiver r;
  const Bytes half = buildframe(CMD_EOC_STATUS, statusRecord(), 5);
  r.feed(Bytes(half.begin(), half.begin() + 30));
  ASSERT_NE(r.state.fcmdlen(), 0);
  r.state.reset();
  EXPECT_EQ(r.state.frecvlen(), 0u);
  EXPECT_EQ(r.state.fcmdlen(), 0);
  r.feed(buildframe(CMD_DEV_LOST, {}, 5));
  EXPECT_EQ(r.cuts, (std::vector<Cut>{{CMD_DEV_LOST, {}, 5}}));
}
