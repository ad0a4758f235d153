#pragma once
// Conversions between four address octets and dotted text.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A part of a dotted text that is not a decimal integer.
class tAddressError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Octets to dotted text, each octet in decimal without leading zeros.
std::string addrToText(const std::array<uint8_t, 4>& octets);

// Dotted text to four numbers. The text is split at its first three dots; the part after the
// third dot is the fourth number. Empty text leaves all four untouched; when a dot is missing,
// the numbers whose dot is missing stay untouched and the remainder still goes to the fourth.
// Throws tAddressError when a part is not a decimal integer.
void textToAddr(std::string_view text, std::array<int, 4>& out);

// True for exactly four dot-separated decimal octets 0..255 (no blanks, no signs, no leading zeros).
bool isDottedIPv4(std::string_view text);
