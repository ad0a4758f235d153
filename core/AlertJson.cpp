/*
 * Builds the JSON Alertmanager reads by plain string concatenation: alertsJson writes one object
 * per alert, appendPairs turns labels and annotations into objects whose names and values all pass
 * through jsonString, and rfc3339 formats the times. jsonString walks its input one UTF-8 sequence
 * at a time, so escaping and replacement never split a valid character.
 */
#include "AlertJson.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "Utf8.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void appendEscapedAscii(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  const auto u = static_cast<uint8_t>(c);
  if (u < 0x20 || u == 0x7F) {
    out += "\\u00";
    out += kHex[u >> 4];
    out += kHex[u & 0xF];
  } else {
    out += c;
  }
}

void appendPairs(std::string& out, const tAlert::Pairs& pairs) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : pairs) {
    // A pair with an empty value writes nothing, not even its name, so an alert whose values are
    // all empty gets an empty object.
    if (value.empty()) continue;
    if (!first) out += ',';
    first = false;
    out += jsonString(name);
    out += ':';
    out += jsonString(value);
  }
  out += '}';
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    // Zero means the first byte starts no valid sequence: only that byte is replaced and the walk
    // retries at the next one, so byte 0xC3 followed by 'A' gives U+FFFD then A.
    const size_t n = utf8SequenceLength(text);
    if (n == 0) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    if (n == 1) {
      appendEscapedAscii(out, text[0]);
    } else if (text.substr(0, 3) == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (text.substr(0, 3) == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  out += '"';
  return out;
}

std::string rfc3339(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor rounds toward the past, so even a time before 1970 leaves ms - secs within 0..999;
  // 04:10:00.1239 gives ".123".
  const auto ms = floor<milliseconds>(t);
  const auto secs = floor<seconds>(ms);
  const std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::array<char, 40> buf{};
  const size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
  const auto frac = static_cast<int>((ms - secs).count());
  std::array<char, 8> f{};
  std::snprintf(f.data(), f.size(), ".%03dZ", frac);
  return std::string(buf.data(), n) + f.data();
}

std::string alertsJson(std::span<const tAlert> alerts) {
  std::string out = "[";
  for (size_t i = 0; i < alerts.size(); ++i) {
    const tAlert& a = alerts[i];
    if (i != 0) out += ',';
    out += "{\"labels\":";
    appendPairs(out, a.labels);
    out += ",\"annotations\":";
    appendPairs(out, a.annotations);
    out += ",\"startsAt\":\"" + rfc3339(a.startsAt) + '"';
    // With no end time the key is left out altogether.
    if (a.endsAt) out += ",\"endsAt\":\"" + rfc3339(*a.endsAt) + '"';
    out += '}';
  }
  out += ']';
  return out;
}
