#pragma once
// Frame layout: FF FF FE FE, uint16 command, uint16 length (= payload + 6),
// payload, uint16 trailer (device address, 0 for the server). Little-endian.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ByteIO.h"

constexpr size_t kFrameOverhead = 10;
constexpr size_t kPayloadOffset = 8;
constexpr size_t kHeaderBytes = 8;  // FF FF FE FE, command, length

// Builds one frame: nlen + 10 bytes.
std::vector<uint8_t> buildframe(uint16_t cmdtype, std::span<const uint8_t> payload, uint16_t trailer);

// A complete frame cut out of the stream.
struct tFrame {
  uint16_t cmdtype = 0;
  std::span<const uint8_t> payload;  // valid only during the dispatch call
  uint16_t trailer = 0;
};

// The receive state: finds headers with a skipping scan and hands every complete frame to
// `dispatch`, in order, before recvdata returns. Whole frames are cut straight out of the
// received chunk; only bytes that cannot be cut yet (a trailing partial frame, or the last few
// bytes that may start a header) are held until the next chunk.
class tRecvState {
 public:
  using Dispatch = std::function<void(const tFrame&)>;
  using Active = std::function<bool()>;

  tRecvState(Dispatch dispatch, Active active);

  // `active` is asked once per chunk: when it is false (shutting down) the chunk is only held.
  void recvdata(std::span<const uint8_t> chunk) { recvdata(chunk, fdispatch); }
  // The same with the caller's own dispatch for this chunk, in place of the one given at
  // construction: the loop that cuts frames calls it directly, so it can be inlined there.
  template <class F>
  void recvdata(std::span<const uint8_t> chunk, F& dispatch);
  // Forgets the held bytes and any pending header: a new connection starts a new stream.
  void reset();

  // Observable state (field names as the registry knows them).
  size_t frecvlen() const { return fend - fstart; }
  uint16_t fcmdlen() const { return ffcmdlen; }  // the pending header's length field, 0 for none
  // The pending header's command and total size; meaningful only while fcmdlen() is not 0.
  uint16_t fcmdtype() const { return ffcmdtype; }
  uint16_t fcmdalllen() const { return ffcmdalllen; }
  size_t frecvbuflen() const { return FRecvBuf.size(); }
  std::span<const uint8_t> held() const { return {FRecvBuf.data() + fstart, frecvlen()}; }

 private:
  // Any dispatch, for the parts that run once per chunk rather than once per frame.
  struct DispatchRef {
    void* target;
    void (*call)(void*, const tFrame&);
    void operator()(const tFrame& f) const { call(target, f); }
  };

  // The active check and the held bytes; returns the part of the chunk left to cut in place.
  std::span<const uint8_t> prepare(std::span<const uint8_t> chunk, DispatchRef dispatch);
  // Feeds chunk bytes to the held ones until what they start is finished or the chunk is used
  // up; returns the part of the chunk left to cut in place (empty when the bytes stay held).
  std::span<const uint8_t> finishHeld(std::span<const uint8_t> chunk, DispatchRef dispatch);
  // Cuts and dispatches every frame in `bytes`; `off` is the first byte not consumed, kept
  // current before each dispatch so that a dispatch that throws leaves it exact.
  template <class F>
  void cutFrames(std::span<const uint8_t> bytes, size_t& off, F& dispatch);
  // Cuts the held bytes.
  void cutHeld(DispatchRef dispatch);
  // The size of the frame whose well-formed header starts at h (8 bytes there), or 0 for none.
  static uint32_t headerTotal(const uint8_t* h);
  // Looks for the next header in b[0, n) (n > 8) after the one at 0, which is none; returns the
  // offset from which bytes are kept, with the size of the frame found there or 0 (kept apart from
  // the loop's own state, which then stays in registers).
  struct tFound {
    size_t from;
    uint32_t total;
  };
  static tFound findhead(const uint8_t* b, size_t n);
  // Bit i set: b[i, i + 4) is FF FF FE FE, for i below kScanWidth (kScanWidth + 3 bytes are read).
#if defined(__SSE2__)
  static uint32_t magicStarts(const uint8_t* b);
#endif
  static constexpr size_t kScanWidth = 16;
  void hold(std::span<const uint8_t> bytes);  // appends after the held bytes
  void compact();

  Dispatch fdispatch;
  Active factive;
  std::vector<uint8_t> FRecvBuf;
  size_t fstart = 0;  // read offset of the held bytes
  size_t fend = 0;
  uint16_t ffcmdlen = 0;
  uint16_t ffcmdtype = 0;
  uint16_t ffcmdalllen = 0;
};

inline uint32_t tRecvState::headerTotal(const uint8_t* h) {
  constexpr uint32_t kMagic = 0xFEFEFFFF;  // FF FF FE FE read as a little-endian word
  constexpr uint16_t kMinLength = 6;       // command + length + trailer with an empty payload
  constexpr uint32_t kMaxTotal = 0xFFFF;   // the total size (length + 4) is held in 16 bits
  const std::span<const uint8_t> s(h, kHeaderBytes);
  if (rd32(s, 0) != kMagic) return 0;
  const uint16_t len = rd16(s, 6);
  // A length below 6 would never be cut out (the stream stalls) and a total beyond 16 bits
  // cannot be held: neither is a header, and the search goes on from the next byte.
  if (len < kMinLength || uint32_t{len} + 4 > kMaxTotal) return 0;
  return uint32_t{len} + 4;
}

template <class F>
void tRecvState::recvdata(std::span<const uint8_t> chunk, F& dispatch) {
  const std::span<const uint8_t> rest =
      prepare(chunk, {std::addressof(dispatch), [](void* d, const tFrame& f) { (*static_cast<F*>(d))(f); }});
  if (rest.empty()) return;
  size_t off = 0;
  try {
    cutFrames(rest, off, dispatch);
  } catch (...) {
    hold(rest.subspan(off));
    throw;
  }
  hold(rest.subspan(off));
}

template <class F>
void tRecvState::cutFrames(std::span<const uint8_t> bytes, size_t& off, F& dispatch) {
  const uint8_t* b = bytes.data();
  const size_t n = bytes.size();
  // The header being worked on lives in locals (its bytes stay at b + off); the members are
  // written only when it has to wait for more bytes.
  uint32_t total = ffcmdlen != 0 ? ffcmdalllen : 0;
  // Taken: it is pending again only if it is still incomplete below. Cleared here rather than as
  // each frame is consumed, a dispatch that throws still leaves a consistent state behind.
  ffcmdlen = 0;
  for (;;) {
    if (total == 0) {
      // A header is examined only once at least 9 of its bytes are there.
      if (n - off <= kHeaderBytes) return;
      // The usual case: the next frame follows the last one directly.
      total = headerTotal(b + off);
      if (total == 0) {
        const tFound found = findhead(b + off, n - off);
        off += found.from;
        total = found.total;
        if (total == 0) return;
      }
    }
    const std::span<const uint8_t> whole(b + off, n - off);
    if (whole.size() < total) {
      // Incomplete: the pending header waits for more bytes.
      ffcmdtype = rd16(whole, 4);
      ffcmdlen = rd16(whole, 6);
      ffcmdalllen = static_cast<uint16_t>(total);
      return;
    }
    const tFrame frame{rd16(whole, 4), whole.subspan(kPayloadOffset, total - kFrameOverhead),
                       rd16(whole, total - 2)};
    // Consumed before it is dispatched: a dispatch that throws leaves a consistent state behind.
    off += total;
    total = 0;
    dispatch(frame);
  }
}
