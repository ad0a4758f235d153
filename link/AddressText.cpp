#include "AddressText.h"

#include <algorithm>
#include <charconv>

std::string addrToText(const std::array<uint8_t, 4>& o) {
  return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." +
         std::to_string(o[3]);
}

namespace {
int parseDecimal(std::string_view part) {
  // Like the toolkit's integer parse: an optional sign, then decimal digits and nothing else.
  std::string_view number = part;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  int value = 0;
  const char* end = number.data() + number.size();
  auto [ptr, ec] = std::from_chars(number.data(), end, value);
  if (number.empty() || ec != std::errc() || ptr != end) {
    throw tAddressError("'" + std::string(part) + "' is not a valid integer value");
  }
  return value;
}
}  // namespace

void textToAddr(std::string_view text, std::array<int, 4>& out) {
  if (text.empty()) return;
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if (dot == std::string_view::npos) continue;  // this number stays untouched
    out[i] = parseDecimal(rest.substr(0, dot));
    rest.remove_prefix(dot + 1);
  }
  out[3] = parseDecimal(rest);
}

bool isDottedIPv4(std::string_view text) {
  int parts = 0;
  while (true) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    // "010" is octal 8 to some tools (ping among them): an octet has no leading zero.
    if (part.size() > 1 && part.front() == '0') return false;
    // from_chars accepts a minus sign; an octet is digits only.
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    int v = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc() || ptr != part.data() + part.size() || v > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}
