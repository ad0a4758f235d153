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

std::string readFixedText(std::span<const uint8_t> bytes, size_t off, size_t width) {
  auto field = bytes.subspan(off, width);
  auto nul = std::find(field.begin(), field.end(), uint8_t{0});
  return std::string(field.begin(), nul);
}

std::string readTrimmedText(std::span<const uint8_t> bytes, size_t off, size_t width) {
  // Trailing NULs and blanks are both trimmed, so read the whole field, not just up to the first NUL.
  auto field = bytes.subspan(off, width);
  auto isJunk = [](uint8_t c) { return c <= 0x20; };
  auto first = std::find_if_not(field.begin(), field.end(), isJunk);
  auto last = std::find_if_not(field.rbegin(), std::make_reverse_iterator(first), isJunk).base();
  std::string s(first, last);
  // An embedded NUL still ends the text.
  if (auto nul = s.find('\0'); nul != std::string::npos) {
    s.resize(nul);
    while (!s.empty() && static_cast<uint8_t>(s.back()) <= 0x20) s.pop_back();
  }
  return s;
}

void writeFixedText(std::span<uint8_t> bytes, size_t off, size_t width, std::string_view text) {
  auto field = bytes.subspan(off, width);
  std::fill(field.begin(), field.end(), uint8_t{0});
  std::string cut = cutToBytes(text, width);
  std::memcpy(field.data(), cut.data(), cut.size());
}
