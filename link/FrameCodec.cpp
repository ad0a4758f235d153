#include "FrameCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ByteIO.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr size_t kInitialBuffer = 10240;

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

#if defined(__SSE2__)
uint32_t tRecvState::magicStarts(const uint8_t* b) {
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i fe = _mm_set1_epi8(static_cast<char>(0xFE));
  auto at = [b](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)); };
  const __m128i m = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(0), ff), _mm_cmpeq_epi8(at(1), ff)),
                                  _mm_and_si128(_mm_cmpeq_epi8(at(2), fe), _mm_cmpeq_epi8(at(3), fe)));
  return static_cast<uint32_t>(_mm_movemask_epi8(m));
}
#endif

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

std::span<const uint8_t> tRecvState::prepare(std::span<const uint8_t> chunk, DispatchRef dispatch) {
  if (factive()) return finishHeld(chunk, dispatch);
  // Shutting down: nothing is discarded and no new header is looked for; only a frame whose
  // header was already taken is still finished.
  hold(chunk);
  if (ffcmdlen != 0 && frecvlen() >= ffcmdalllen) {
    size_t off = 0;
    const uint16_t whole = ffcmdalllen;
    try {
      cutFrames(held().first(whole), off, dispatch);
    } catch (...) {
      fstart += off;
      throw;
    }
    fstart += off;
    if (fstart == fend) fstart = fend = 0;
  }
  return {};
}

void tRecvState::reset() {
  fstart = fend = 0;
  ffcmdlen = 0;
  ffcmdtype = 0;
  ffcmdalllen = 0;
}

std::span<const uint8_t> tRecvState::finishHeld(std::span<const uint8_t> chunk, DispatchRef dispatch) {
  std::span<const uint8_t> rest = chunk;
  size_t fromChunk = 0;  // bytes of this chunk appended to the held ones
  if (rest.empty()) {
    // Nothing new, yet held bytes may still hold frames (a dispatch threw, or the scan stopped
    // for a shutdown that did not come): they are cut now, as they would be with more bytes.
    if (frecvlen() > 0) cutHeld(dispatch);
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
      cutHeld(dispatch);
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

void tRecvState::cutHeld(DispatchRef dispatch) {
  size_t off = 0;
  try {
    cutFrames(held(), off, dispatch);
  } catch (...) {
    fstart += off;
    throw;
  }
  fstart += off;
  if (fstart == fend) fstart = fend = 0;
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

tRecvState::tFound tRecvState::findhead(const uint8_t* b, size_t n) {
  // The first well-formed header (the caller has looked at 0). Stray bytes usually come a few at
  // a time: the positions just after 0 are looked at together, so that where the search ends is
  // not a guess of the branch predictor's.
  size_t from = 1;
#if defined(__SSE2__)
  if (n >= from + kScanWidth + 3) {
    for (uint32_t m = magicStarts(b + from); m != 0; m &= m - 1) {
      const size_t pos = from + static_cast<size_t>(std::countr_zero(m));
      if (pos >= n - kHeaderBytes) return {tailWithoutHeader(b, n), 0};
      const uint32_t total = headerTotal(b + pos);
      if (total != 0) return {pos, total};
    }
    from += kScanWidth;
  }
#endif
  // Position by position: one word compare each, with no branch on the bytes themselves.
  for (size_t pos = from; pos < n - kHeaderBytes; ++pos) {
    const uint32_t total = headerTotal(b + pos);
    if (total != 0) return {pos, total};
  }
  return {tailWithoutHeader(b, n), 0};
}
