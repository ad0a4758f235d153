// Frame building and the cutting of frames out of the received byte stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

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

namespace {
// The frames a whole stream holds, found the plain way: position by position, a header where
// FF FF FE FE carries a possible length (6 .. 65531), its frame taken once all of it is there.
std::vector<Cut> referenceCuts(std::span<const uint8_t> s) {
  std::vector<Cut> out;
  size_t pos = 0;
  while (pos + kFrameOverhead <= s.size()) {
    const bool magic = s[pos] == 0xFF && s[pos + 1] == 0xFF && s[pos + 2] == 0xFE && s[pos + 3] == 0xFE;
    const size_t len = s[pos + 6] | (s[pos + 7] << 8);
    if (magic && len >= 6 && len + 4 <= 0xFFFF) {
      const size_t total = len + 4;
      if (pos + total > s.size()) break;  // the rest of this frame has not arrived
      out.push_back({static_cast<uint16_t>(s[pos + 4] | (s[pos + 5] << 8)),
                     Bytes(s.begin() + static_cast<long>(pos + kPayloadOffset),
                           s.begin() + static_cast<long>(pos + total - 2)),
                     static_cast<uint16_t>(s[pos + total - 2] | (s[pos + total - 1] << 8))});
      pos += total;
      continue;
    }
    ++pos;
  }
  return out;
}

Bytes heldBytes(const tRecvState& s) {
  return {s.held().begin(), s.held().end()};
}

// Frames with stray bytes between them, header-like ones too: an impossible length, a header
// cut short, a frame's own bytes repeated.
Bytes garbledStream() {
  const Bytes status = statusRecord();
  const Bytes readings(MSG_EOC_CURRENT_VOLTAGE_t::size, 0xFE);
  return cat({{0x00, 0xFF, 0xFE},
              buildframe(CMD_EOC_STATUS, status, 0x0102),
              buildframe(CMD_HELLO, {}, 0),
              {0xFF, 0xFF, 0xFE, 0xFE, 0x0B, 0x00, 0x02, 0x00, 0x33},
              buildframe(CMD_POC_CURRENT_VOLTAGE, readings, 0xFFFF),
              {0xFF, 0xFF, 0xFE},
              buildframe(CMD_DEV_LOST, {}, 7),
              {0x12, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFF, 0xFF},
              buildframe(CMD_HELLO, {}, 0),
              {0x01, 0x02}});
}
}  // namespace

TEST(RecvState, ReferenceCutterFindsTheFramesOfTheGarbledStream) {
  // The reference the tables below compare with, checked by hand once.
  const auto cuts = referenceCuts(garbledStream());
  ASSERT_EQ(cuts.size(), 5u);
  EXPECT_EQ(cuts[0], (Cut{CMD_EOC_STATUS, statusRecord(), 0x0102}));
  EXPECT_EQ(cuts[2].cmdtype, CMD_POC_CURRENT_VOLTAGE);
  EXPECT_EQ(cuts[2].trailer, 0xFFFF);
  EXPECT_EQ(cuts[3], (Cut{CMD_DEV_LOST, {}, 7}));
  EXPECT_EQ(cuts[4], (Cut{CMD_HELLO, {}, 0}));
}

// Two chunks, split at every position of the stream: each frame is dispatched as soon as it is
// complete, never twice, and what is held is always the stream's own tail, the same tail that
// feeding the bytes one at a time leaves.
TEST(RecvState, SplitAtEveryPositionCutsEveryFrameOnce) {
  const Bytes stream = garbledStream();
  const std::span<const uint8_t> all(stream);
  for (size_t split = 0; split <= stream.size(); ++split) {
    Receiver r;
    r.feed(Bytes(stream.begin(), stream.begin() + static_cast<long>(split)));
    EXPECT_EQ(r.cuts, referenceCuts(all.first(split))) << "split " << split;
    Receiver bytewise;
    bytewise.feedIn(Bytes(stream.begin(), stream.begin() + static_cast<long>(split)), 1);
    EXPECT_EQ(heldBytes(r.state), heldBytes(bytewise.state)) << "split " << split;
    EXPECT_EQ(r.state.fcmdlen(), bytewise.state.fcmdlen()) << "split " << split;
    const Bytes held = heldBytes(r.state);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), stream.begin() + static_cast<long>(split - held.size())))
        << "split " << split;

    r.feed(Bytes(stream.begin() + static_cast<long>(split), stream.end()));
    EXPECT_EQ(r.cuts, referenceCuts(all)) << "split " << split;
    EXPECT_EQ(heldBytes(r.state), Bytes({0x01, 0x02})) << "split " << split;
  }
}

TEST(RecvState, PartialFrameAtTheEndOfAChunkIsCarriedToTheNext) {
  const Bytes status = statusRecord();
  const Bytes second = buildframe(CMD_EOC_STATUS, status, 2);
  // Each cut leaves the second frame's first `part` bytes held: inside its header, right after
  // it, inside the payload, one byte short.
  for (size_t part : {size_t{1}, size_t{4}, size_t{8}, size_t{9}, size_t{40}, second.size() - 1}) {
    Receiver r;
    r.feed(
        cat({buildframe(CMD_HELLO, {}, 0), Bytes(second.begin(), second.begin() + static_cast<long>(part))}));
    EXPECT_EQ(r.cuts, (std::vector<Cut>{{CMD_HELLO, {}, 0}})) << part;
    EXPECT_EQ(heldBytes(r.state), Bytes(second.begin(), second.begin() + static_cast<long>(part))) << part;
    EXPECT_EQ(r.state.fcmdlen(), part > 8 ? 67 : 0) << part;  // the header is taken once 9 bytes are held
    r.feed(cat(
        {Bytes(second.begin() + static_cast<long>(part), second.end()), buildframe(CMD_DEV_LOST, {}, 3)}));
    EXPECT_EQ(r.cuts,
              (std::vector<Cut>{{CMD_HELLO, {}, 0}, {CMD_EOC_STATUS, status, 2}, {CMD_DEV_LOST, {}, 3}}))
        << part;
    EXPECT_EQ(r.state.frecvlen(), 0u) << part;
  }
}

TEST(RecvState, GarbageBetweenFramesInEveryChunking) {
  // Random frames with random garbage between them, FF and FE bytes included, so that stray
  // header starts, false headers and headers inside garbage all occur.
  std::mt19937 rng(13);
  Bytes stream;
  for (int i = 0; i < 400; ++i) {
    Bytes junk(rng() % 14);
    for (auto& b : junk)
      b = (rng() % 3 == 0) ? static_cast<uint8_t>(0xFE + rng() % 2) : static_cast<uint8_t>(rng());
    stream.insert(stream.end(), junk.begin(), junk.end());
    Bytes payload(rng() % 90);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    const Bytes f = buildframe(static_cast<uint16_t>(rng() % 20), payload, static_cast<uint16_t>(rng()));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const auto expected = referenceCuts(stream);
  ASSERT_GT(expected.size(), 350u);
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{8}, size_t{9}, size_t{10}, size_t{71},
                       size_t{5120}, stream.size()}) {
    Receiver r;
    r.feedIn(stream, chunk);
    EXPECT_EQ(r.cuts, expected) << "chunk " << chunk;
  }
  Receiver r;  // chunks of random sizes
  for (size_t i = 0; i < stream.size();) {
    const size_t n = std::min<size_t>(1 + rng() % 200, stream.size() - i);
    r.state.recvdata(std::span(stream).subspan(i, n));
    i += n;
  }
  EXPECT_EQ(r.cuts, expected);
}

// Stray runs around the width the search looks at in one step (16 positions): a header just
// inside or just beyond it, after a false header with an impossible length, or with too few
// bytes left to be whole, is found where the byte-by-byte search finds it.
TEST(RecvState, StrayRunsAroundTheWidthSearchedAtOnce) {
  const Bytes falseHeader = {0xFF, 0xFF, 0xFE, 0xFE, 0x0B, 0x00, 0x02, 0x00};
  for (size_t run : {size_t{1}, size_t{8}, size_t{14}, size_t{15}, size_t{16}, size_t{17}, size_t{18},
                     size_t{31}, size_t{40}}) {
    for (bool withFalse : {false, true}) {
      Bytes stray(run, 0x11);
      if (withFalse && run >= falseHeader.size() + 1) {
        std::copy(falseHeader.begin(), falseHeader.end(), stray.begin() + 1);
      }
      const Bytes stream = cat({buildframe(CMD_HELLO, {}, 1), stray, buildframe(CMD_DEV_LOST, {}, 2), stray,
                                buildframe(CMD_EOC_STATUS, statusRecord(), 3), stray});
      const auto expected = referenceCuts(stream);
      ASSERT_EQ(expected.size(), 3u) << run;
      for (size_t chunk : {size_t{1}, size_t{9}, size_t{27}, stream.size()}) {
        Receiver r;
        r.feedIn(stream, chunk);
        EXPECT_EQ(r.cuts, expected) << "run " << run << (withFalse ? " with a false header" : "")
                                    << ", chunk " << chunk;
      }
    }
  }
}

// A dispatch that throws stops the chunk there; nothing after it is lost or repeated: the next
// call, even with no new bytes, goes on with the frame behind it.
TEST(RecvState, ADispatchThatThrowsLosesNothingBehindIt) {
  constexpr uint16_t kThrows = 0x99;
  const Bytes stream = cat({buildframe(CMD_HELLO, {}, 1),
                            buildframe(kThrows, {}, 2),
                            {0x00, 0xFF},
                            buildframe(CMD_EOC_STATUS, statusRecord(), 3),
                            buildframe(CMD_DEV_LOST, {}, 4)});
  const auto expected = referenceCuts(stream);
  ASSERT_EQ(expected.size(), 4u);
  for (size_t split = 0; split <= stream.size(); ++split) {
    std::vector<Cut> cuts;
    tRecvState state(
        [&](const tFrame& f) {
          cuts.push_back({f.cmdtype, {f.payload.begin(), f.payload.end()}, f.trailer});
          if (f.cmdtype == kThrows) throw std::runtime_error("dispatch failed");
        },
        [] { return true; });
    int thrown = 0;
    const std::span<const uint8_t> parts[] = {
        std::span(stream).first(split), std::span(stream).subspan(split), {}};
    for (auto part : parts) {
      try {
        state.recvdata(part);
      } catch (const std::runtime_error&) {
        ++thrown;
      }
    }
    EXPECT_EQ(thrown, 1) << "split " << split;
    EXPECT_EQ(cuts, expected) << "split " << split;
    EXPECT_EQ(state.frecvlen(), 0u) << "split " << split;
  }
}
