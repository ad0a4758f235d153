#include "JsonText.h"

#include <charconv>

namespace {

constexpr std::string_view kReplacement = "\\ufffd";

void appendEscape(std::string& out, unsigned c) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u00";
  out += hex[(c >> 4) & 0xF];
  out += hex[c & 0xF];
}

// Length of the well-formed UTF-8 sequence at `at` (2..4), or 0 when it is not one: overlong forms,
// surrogates and code points above U+10FFFF are not.
size_t sequenceAt(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  size_t len = 0;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (at + len > s.size()) return 0;
  if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return len;
}

}  // namespace

void appendPageJsonString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          appendEscape(out, c);
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            appendEscape(out, c);
          else
            out += static_cast<char>(c);
      }
      ++at;
      continue;
    }
    const size_t len = sequenceAt(text, at);
    if (len == 0) {
      out += kReplacement;
      ++at;
      continue;
    }
    // U+2028 and U+2029 end a line in older JavaScript; escaped, they end nothing.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xA8) {
      out += static_cast<unsigned char>(text[at + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.substr(at, len));
    }
    at += len;
  }
  out += '"';
}

std::string pageJsonString(std::string_view text) {
  std::string out;
  appendPageJsonString(out, text);
  return out;
}

void appendJsonInt(std::string& out, int64_t value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, static_cast<size_t>(end - buf));
}
