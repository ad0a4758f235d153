#include "FrameCodec.h"

#include <cstring>

#include "ByteIO.h"

namespace {
constexpr size_t kInitialBuffer = 10240;
constexpr size_t kHeaderBytes = 8;      // FF FF FE FE, command, length
constexpr uint16_t kMinLength = 6;      // command + length + trailer with an empty payload
constexpr uint32_t kMaxTotal = 0xFFFF;  // the total size (length + 4) is held in 16 bits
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
  // Normally the held bytes already start at 0; a dispatch that threw may have left a read offset.
  compact();
  if (FRecvBuf.size() < fend + chunk.size()) FRecvBuf.resize(fend + chunk.size());
  if (!chunk.empty()) std::memcpy(FRecvBuf.data() + fend, chunk.data(), chunk.size());
  fend += chunk.size();
  dealbuf();
  compact();
}

void tRecvState::reset() {
  fstart = fend = 0;
  ffcmdlen = 0;
  ffcmdtype = 0;
  ffcmdalllen = 0;
}

void tRecvState::compact() {
  if (fstart == 0) return;
  const size_t held = frecvlen();
  if (held > 0) std::memmove(FRecvBuf.data(), FRecvBuf.data() + fstart, held);
  fstart = 0;
  fend = held;
}

void tRecvState::dealbuf() {
  for (;;) {
    if (ffcmdlen == 0) findhead();
    if (ffcmdlen == 0) return;
    if (frecvlen() < ffcmdalllen) return;  // incomplete: the pending header waits for more bytes

    const uint8_t* base = FRecvBuf.data() + fstart;
    std::span<const uint8_t> whole(base, ffcmdalllen);
    tFrame frame{ffcmdtype, whole.subspan(kPayloadOffset, ffcmdalllen - kFrameOverhead),
                 rd16(whole, ffcmdalllen - 2)};
    // Consume before dispatching: the bytes stay in place until the next compaction, and a
    // dispatch that throws leaves a consistent state behind.
    ffcmdlen = 0;
    fstart += ffcmdalllen;
    if (fstart == fend) fstart = fend = 0;
    fdispatch(frame);
  }
}

bool tRecvState::takeHeaderAt(const uint8_t* b, size_t pos) {
  std::span<const uint8_t> h(b + pos, kHeaderBytes);
  if (h[0] != 0xFF || h[1] != 0xFF || h[2] != 0xFE || h[3] != 0xFE) return false;
  const uint16_t len = rd16(h, 6);
  if (len < kMinLength || uint32_t{len} + 4 > kMaxTotal) return false;
  ffcmdtype = rd16(h, 4);
  ffcmdlen = len;
  ffcmdalllen = static_cast<uint16_t>(len + 4);
  fstart += pos;
  return true;
}

void tRecvState::findhead() {
  const size_t held = frecvlen();
  if (held < kHeaderBytes) return;
  const uint8_t* b = FRecvBuf.data() + fstart;
  if (held <= kHeaderBytes) return;
  if (!factive()) return;  // shutting down: stop at once, discard nothing
  // The usual case: the next frame follows the last one directly.
  if (takeHeaderAt(b, 0)) return;
  size_t pos = 0;
  // A header is examined only once at least 9 of its bytes are held.
  while (pos < held - kHeaderBytes) {
    if (!factive()) return;  // shutting down: stop at once, discard nothing
    const uint8_t b0 = b[pos], b1 = b[pos + 1], b2 = b[pos + 2], b3 = b[pos + 3];
    if (b3 == 0xFE) {
      if (b2 == 0xFE) {
        if (b1 == 0xFF && b0 == 0xFF) {
          if (takeHeaderAt(b, pos)) return;
          // Cannot be a frame: a length below 6 would never be cut out (the stream stalls) and
          // a total beyond 16 bits cannot be held. Drop its first byte and search on.
          pos += 1;
          continue;
        }
        pos += 4;
      } else {
        pos += (b2 == 0xFF && b1 == 0xFF) ? 1 : 4;
      }
    } else if (b3 == 0xFF) {
      pos += (b2 == 0xFF) ? 2 : 3;
    } else {
      pos += 2;
    }
  }
  // No header: keep the tail from pos on, so that a header split between chunks is still found.
  if (pos < held)
    fstart += pos;
  else
    fstart = fend = 0;
}
