#pragma once
// Explicit little-endian access to wire bytes. Wire records are packed and
// unaligned, so they are never cast to structs; every field is read and
// written byte by byte at its offset.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

inline uint8_t rd8(std::span<const uint8_t> b, size_t off) {
  return b[off];
}
inline uint16_t rd16(std::span<const uint8_t> b, size_t off) {
  if constexpr (std::endian::native == std::endian::little) {
    // One load: the frame cutter reads a length and a trailer at a position known only then.
    uint16_t v;
    std::memcpy(&v, b.subspan(off, 2).data(), sizeof v);
    return v;
  }
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline uint32_t rd32(std::span<const uint8_t> b, size_t off) {
  return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
// Reads out.size() consecutive 16-bit words starting at off (b holds at least that many bytes).
inline void rd16n(std::span<const uint8_t> b, size_t off, std::span<uint16_t> out) {
  const std::span<const uint8_t> src = b.subspan(off, 2 * out.size());
  if constexpr (std::endian::native == std::endian::little) {
    // The wire order is the machine's: one block copy of the bytes into the words.
    std::memcpy(out.data(), src.data(), src.size());
  } else {
    for (size_t i = 0; i < out.size(); ++i) out[i] = rd16(src, 2 * i);
  }
}
inline void wr8(std::span<uint8_t> b, size_t off, uint8_t v) {
  b[off] = v;
}
inline void wr16(std::span<uint8_t> b, size_t off, uint16_t v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void wr32(std::span<uint8_t> b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
