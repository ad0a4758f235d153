#pragma once
// What a device keeps of its two most frequent replies, in wire layout, so that a reply which only
// repeats it is recognised by one compare of bytes. A busy link brings status replies and reading
// blocks for random devices in no predictable order: telling them apart with a branch guesses
// wrong most of the time, so the check below takes the same path for both, and for keep-alives.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Commands.h"
#include "WireRecords.h"

struct tReplyLines {
  static constexpr size_t kLine = 64;

  // The last status reply as received, then the state that decides whether a repeat of it is news.
  alignas(kLine) std::array<uint8_t, MSG_EOC_STATUS_t::size> fMSG_EOC_STATUS_tNew{};
  bool finited = false;
  bool firsted = true;
  // The last status reply left nothing for the console to take over. Cleared whenever the accepted
  // status or the received one changes any other way, so that the next reply is looked at in full.
  bool fsettled = false;
  // The last reading block; on a little-endian machine its bytes are the wire's.
  alignas(kLine) MSG_EOC_CURRENT_VOLTAGE_t fMSG_EOC_CURRENT_VOLTAGE_t;
};

// The answer for one frame: `quiet` when it changes nothing on the device (a keep-alive, or a reply
// that repeats what the device holds and finds it settled); `readings` when it is a quiet reading
// block, which is still counted by the readings history.
struct tQuietReply {
  bool quiet = false;
  bool readings = false;
};

namespace replylines {
constexpr size_t kStatusFlags = MSG_EOC_STATUS_t::size;  // finited, firsted, fsettled follow the bytes
static_assert(offsetof(tReplyLines, finited) == kStatusFlags);
static_assert(offsetof(tReplyLines, firsted) == kStatusFlags + 1);
static_assert(offsetof(tReplyLines, fsettled) == kStatusFlags + 2);
static_assert(offsetof(tReplyLines, fMSG_EOC_CURRENT_VOLTAGE_t) == tReplyLines::kLine);
static_assert(sizeof(MSG_EOC_CURRENT_VOLTAGE_t) == MSG_EOC_CURRENT_VOLTAGE_t::size);

// How a frame of each kind is checked: the bytes the payload needs, which line it is compared with,
// where the last of the compared words starts, and which state bytes must hold which values.
struct tKind {
  uint8_t need;       // payload bytes
  uint8_t line;       // offset of the line in tReplyLines
  uint8_t lastWord;   // offset of the last 16 compared bytes (the others are 0 to 48)
  bool compared;      // false: the line is compared with itself
  uint32_t flagMask;  // of the three bytes after the status bytes
  uint32_t flagWant;
  bool quiet;  // false: never quiet, whatever the bytes
  bool readings;
};
// A status repeat is news unless the device is initialised, past first contact and settled.
constexpr uint32_t kSettledFlags = 1u | (0u << 8) | (1u << 16);
constexpr bool kWireOrder = std::endian::native == std::endian::little;
constexpr std::array<tKind, 4> kKinds{{
    {0, 0, 48, false, 0, 0, true, false},  // keep-alive
    {MSG_EOC_STATUS_t::size, 0, MSG_EOC_STATUS_t::size - 16, true, 0xFFFFFF, kSettledFlags, true, false},
    {MSG_EOC_CURRENT_VOLTAGE_t::size, tReplyLines::kLine, 48, true, 0, 0, kWireOrder, true},
    {0, 0, 48, false, 0, 0, false, false},  // any other code
}};

inline uint64_t word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// a[0, 48) and a[last, last + 16) equal b's (last is at most 48).
inline bool sameBytes(const uint8_t* a, const uint8_t* b, size_t last) {
#if defined(__SSE2__)
  auto eq = [a, b](size_t i) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
  };
  const __m128i all = _mm_and_si128(_mm_and_si128(eq(0), eq(16)), _mm_and_si128(eq(32), eq(last)));
  return _mm_movemask_epi8(all) == 0xFFFF;
#else
  uint64_t diff = (word(a + last) ^ word(b + last)) | (word(a + last + 8) ^ word(b + last + 8));
  for (size_t i = 0; i < 48; i += 8) diff |= word(a + i) ^ word(b + i);
  return diff == 0;
#endif
}

inline uint32_t flagBytes(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}
}  // namespace replylines

// `lines` are those of the addressed device, or lines that match no reply when there is none.
[[gnu::always_inline]] inline tQuietReply quietReply(uint16_t cmdtype, std::span<const uint8_t> payload,
                                                     const tReplyLines& lines) {
  using namespace replylines;
  const unsigned status = cmdtype == CMD_EOC_STATUS;
  const unsigned readings = cmdtype == CMD_POC_CURRENT_VOLTAGE;
  const unsigned other = (cmdtype != CMD_HELLO) & !status & !readings;
  const tKind& kind = kKinds[status + 2 * readings + 3 * other];
  const auto* line = reinterpret_cast<const uint8_t*>(&lines) + kind.line;
  const bool whole = payload.size() >= kind.need;
  // The payload is read only when it holds the bytes compared; chosen by a mask, since a compiler
  // turns a conditional choice into the very branch this check avoids.
  const uintptr_t usePayload = uintptr_t{0} - static_cast<uintptr_t>(kind.compared & whole);
  const auto* bytes =
      reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(payload.data()) & usePayload) |
                                       (reinterpret_cast<uintptr_t>(line) & ~usePayload));
  const bool same = sameBytes(bytes, line, kind.lastWord);
  const uint32_t flags = (flagBytes(line + kStatusFlags) ^ kind.flagWant) & kind.flagMask;
  const bool quiet = kind.quiet & whole & same & (flags == 0);
  return {quiet, static_cast<bool>(quiet & kind.readings)};
}
