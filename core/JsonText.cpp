/*
 * Writes JSON strings for the wall display one byte or UTF-8 sequence at a time: ASCII bytes go
 * through a switch of escapes, longer sequences are measured with utf8SequenceLength and then
 * copied, replaced or escaped, and appendJsonInt prints integers with to_chars.
 */
#include "JsonText.h"

#include <charconv>

#include "Utf8.h"

namespace {

// Written as an escape rather than as the raw bytes of U+FFFD.
constexpr std::string_view kReplacement = "\\ufffd";

void appendEscape(std::string& out, unsigned c) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u00";
  out += hex[(c >> 4) & 0xF];
  out += hex[c & 0xF];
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
    // Zero means this byte starts no valid sequence, so it alone is replaced and the next byte is
    // tried as a new start.
    const size_t len = utf8SequenceLength(text.substr(at));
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
  // 24 bytes hold any int64: the longest value, INT64_MIN, is 20 characters, so to_chars cannot
  // run out of room.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, static_cast<size_t>(end - buf));
}
