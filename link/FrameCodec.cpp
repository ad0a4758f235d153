#include "FrameCodec.h"

#include <algorithm>
#include <cstring>

#include "ByteIO.h"

namespace {
constexpr size_t kInitialBuffer = 10240;
constexpr size_t kHeaderBytes = 8;       // FF FF FE FE, command, length
constexpr uint16_t kMinLength = 6;       // command + length + trailer with an empty payload
constexpr uint32_t kMaxTotal = 0xFFFF;   // the total size (length + 4) is held in 16 bits
constexpr uint32_t kMagic = 0xFEFEFFFF;  // FF FF FE FE read as a little-endian word

// The size of the frame whose well-formed header starts at h (8 bytes there), or 0 for none.
uint32_t headerTotal(const uint8_t* h) {
  const std::span<const uint8_t> s(h, kHeaderBytes);
  if (rd32(s, 0) != kMagic) return 0;
  const uint16_t len = rd16(s, 6);
  // A length below 6 would never be cut out (the stream stalls) and a total beyond 16 bits
  // cannot be held: neither is a header, and the search goes on from the next byte.
  if (len < kMinLength || uint32_t{len} + 4 > kMaxTotal) return 0;
  return uint32_t{len} + 4;
}

// Where the held bytes start when b[0, n) (n > 8) holds no header: the skipping scan, which
// looks at the fourth byte of each candidate first, stops on the tail that may still start one.
// Only this tail depends on the scan's steps; keeping them keeps the held bytes as they were.
size_t tailWithoutHeader(const uint8_t* b, size_t n) {
  size_t pos = 0;
  while (pos < n - kHeaderBytes) {
    const uint8_t b0 = b[pos], b1 = b[pos + 1], b2 = b[pos + 2], b3 = b[pos + 3];
    if (b3 == 0xFE) {
      if (b2 == 0xFE) {
        // FF FF FE FE here has an impossible length (there is no header): drop its first byte.
        pos += (b1 == 0xFF && b0 == 0xFF) ? 1 : 4;
      } else {
        pos += (b2 == 0xFF && b1 == 0xFF) ? 1 : 4;
      }
    } else if (b3 == 0xFF) {
      pos += (b2 == 0xFF) ? 2 : 3;
    } else {
      pos += 2;
    }
  }
  return std::min(pos, n);
}
}  // namespace

std::vector<uint8_t> buildframe(uint16_t cmdtype, std::span<const uint8_t> payload, uint16_t trailer) {
  std::vector<uint8_t> frame(payload.size() + kFrameOverhead, 0);
  frame[0] = 0xFF;
  frame[1] = 0xFF;
  frame[2] = 0xFE;
  frame[3] = 0xFE;
  wr16(frame, 4, cmdtype);
  wr16(frame, 6, static_cast<uint16_t>(payload.size() + 6));
  if (!payload.empty()) std::memcpy(frame.data() + kPayloadOffset, payload.data(), payload.size());
  wr16(frame, frame.size() - 2, trailer);
  return frame;
}

tRecvState::tRecvState(Dispatch dispatch, Active active)
    : fdispatch(std::move(dispatch)), factive(std::move(active)), FRecvBuf(kInitialBuffer, 0) {}

void tRecvState::recvdata(std::span<const uint8_t> chunk) {
  if (!factive()) {
    // Shutting down: nothing is discarded and no new header is looked for; only a frame whose
    // header was already taken is still finished.
    hold(chunk);
    if (ffcmdlen != 0 && frecvlen() >= ffcmdalllen) {
      size_t off = 0;
      const uint16_t whole = ffcmdalllen;
      try {
        cutFrames(held().first(whole), off);
      } catch (...) {
        fstart += off;
        throw;
      }
      fstart += off;
      if (fstart == fend) fstart = fend = 0;
    }
    return;
  }
  const std::span<const uint8_t> rest = finishHeld(chunk);
  if (rest.empty()) return;
  size_t off = 0;
  try {
    cutFrames(rest, off);
  } catch (...) {
    hold(rest.subspan(off));
    throw;
  }
  hold(rest.subspan(off));
}

void tRecvState::reset() {
  fstart = fend = 0;
  ffcmdlen = 0;
  ffcmdtype = 0;
  ffcmdalllen = 0;
}

std::span<const uint8_t> tRecvState::finishHeld(std::span<const uint8_t> chunk) {
  std::span<const uint8_t> rest = chunk;
  size_t fromChunk = 0;  // bytes of this chunk appended to the held ones
  if (rest.empty()) {
    // Nothing new, yet held bytes may still hold frames (a dispatch threw, or the scan stopped
    // for a shutdown that did not come): they are cut now, as they would be with more bytes.
    if (frecvlen() > 0) cutHeld();
    return rest;
  }
  while (frecvlen() > 0) {
    if (rest.empty()) return rest;
    // A pending header needs the rest of its frame; otherwise 8 more bytes settle every
    // position among the held bytes where a header could start.
    const size_t want = ffcmdlen != 0 ? ffcmdalllen - frecvlen() : kHeaderBytes;
    const size_t n = std::min(want, rest.size());
    hold(rest.first(n));
    rest = rest.subspan(n);
    fromChunk += n;
    try {
      cutHeld();
    } catch (...) {
      hold(rest);
      throw;
    }
    if (frecvlen() <= fromChunk) {
      // What is still held came from this chunk: it is cut in place together with the rest.
      const size_t back = frecvlen();
      fstart = fend = 0;
      return chunk.subspan(chunk.size() - rest.size() - back);
    }
  }
  return rest;
}

void tRecvState::cutHeld() {
  size_t off = 0;
  try {
    cutFrames(held(), off);
  } catch (...) {
    fstart += off;
    throw;
  }
  fstart += off;
  if (fstart == fend) fstart = fend = 0;
}

void tRecvState::cutFrames(std::span<const uint8_t> bytes, size_t& off) {
  const uint8_t* b = bytes.data();
  const size_t n = bytes.size();
  // The header being worked on lives in locals (its bytes stay at b + off); the members are
  // written only when it has to wait for more bytes.
  uint32_t total = ffcmdlen != 0 ? ffcmdalllen : 0;
  for (;;) {
    if (total == 0) {
      // A header is examined only once at least 9 of its bytes are there.
      if (n - off <= kHeaderBytes) return;
      // The usual case: the next frame follows the last one directly.
      total = headerTotal(b + off);
      if (total == 0) {
        off += findhead(b + off, n - off, total);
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
    ffcmdlen = 0;
    off += total;
    total = 0;
    fdispatch(frame);
  }
}

void tRecvState::hold(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  compact();
  if (FRecvBuf.size() < fend + bytes.size()) FRecvBuf.resize(fend + bytes.size());
  std::memcpy(FRecvBuf.data() + fend, bytes.data(), bytes.size());
  fend += bytes.size();
}

void tRecvState::compact() {
  if (fstart == 0) return;
  const size_t held = frecvlen();
  if (held > 0) std::memmove(FRecvBuf.data(), FRecvBuf.data() + fstart, held);
  fstart = 0;
  fend = held;
}

size_t tRecvState::findhead(const uint8_t* b, size_t n, uint32_t& total) {
  // The first well-formed header, position by position (the caller has looked at 0): one word
  // compare each, with no branch on the bytes that a run of stray bytes would mispredict.
  for (size_t pos = 1; pos < n - kHeaderBytes; ++pos) {
    total = headerTotal(b + pos);
    if (total != 0) return pos;
  }
  return tailWithoutHeader(b, n);
}
