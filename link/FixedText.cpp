#include "FixedText.h"

#include <algorithm>
#include <cstring>

std::string cutToBytes(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t end = maxBytes;
  // Step back over UTF-8 continuation bytes so the cut lands before a lead byte.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

namespace {
// Length of an unsafe character starting at text[i], or 0 when the character there is kept.
size_t unsafeLength(std::string_view text, size_t i) {
  const auto c = static_cast<uint8_t>(text[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  const auto next = [&](size_t k) { return i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0; };
  if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return 2;                     // U+0080..U+009F
  if (c == 0xE2 && next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) return 3;  // U+202A..U+202E
  if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return 3;  // U+2066..U+2069
  return 0;
}

bool isJunk(uint8_t c) {
  return c <= 0x20;
}
}  // namespace

std::string stripUnsafeChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = unsafeLength(text, i); n > 0) {
      i += n;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string trimBlanks(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && isJunk(static_cast<uint8_t>(text[first]))) ++first;
  while (last > first && isJunk(static_cast<uint8_t>(text[last - 1]))) --last;
  return std::string(text.substr(first, last - first));
}

std::string readFixedText(std::span<const uint8_t> bytes, size_t off, size_t width) {
  auto field = bytes.subspan(off, width);
  auto nul = std::find(field.begin(), field.end(), uint8_t{0});
  return stripUnsafeChars(std::string_view(reinterpret_cast<const char*>(field.data()),
                                           static_cast<size_t>(nul - field.begin())));
}

std::string readTrimmedText(std::span<const uint8_t> bytes, size_t off, size_t width) {
  // Trailing NULs and blanks are both trimmed, so read the whole field, not just up to the first NUL.
  auto field = bytes.subspan(off, width);
  auto first = std::find_if_not(field.begin(), field.end(), isJunk);
  auto last = std::find_if_not(field.rbegin(), std::make_reverse_iterator(first), isJunk).base();
  std::string s(first, last);
  // An embedded NUL still ends the text.
  if (auto nul = s.find('\0'); nul != std::string::npos) {
    s.resize(nul);
  }
  return trimBlanks(stripUnsafeChars(s));
}

void writeFixedText(std::span<uint8_t> bytes, size_t off, size_t width, std::string_view text) {
  auto field = bytes.subspan(off, width);
  std::fill(field.begin(), field.end(), uint8_t{0});
  std::string cut = cutToBytes(text, width);
  std::memcpy(field.data(), cut.data(), cut.size());
}
