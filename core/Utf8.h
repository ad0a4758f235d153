#pragma once
// Well-formed UTF-8, for the JSON written for Alertmanager and for the wall display: texts from the
// server or the database may hold any bytes, and a JSON reader rejects a whole body for one bad one.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Length of the well-formed UTF-8 sequence at the start of `s` (1 for ASCII), 0 when it is not one:
// overlong forms, surrogates, code points above U+10FFFF and cut sequences are not.
inline size_t utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t c = b(0);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}
