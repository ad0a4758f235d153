/*
 * Turns schedule text into tSimEvent records and back. Each line is split into blank-separated
 * words: a time, a verb, then arguments whose count and ranges are checked per verb, any mismatch
 * throwing tSimScriptError with the expected usage. loadSimScript runs this over a stream and
 * orders the result by time, and text() prints an event in the same syntax without its time.
 */
#include "tSimEvent.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace {
constexpr std::array<std::string_view, kSimLinkPorts> kLinkPortNames = {"P1",    "P2",    "P3",   "Coax1",
                                                                        "Coax2", "Coax3", "Coax4"};

// The size check comes first so std::equal never reads past the end of b; each char goes through
// unsigned char because tolower of a negative char is undefined.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Runs of blanks separate words, and leading or trailing blanks give none: "  3 lost 5 " yields
// "3", "lost", "5". The views point into line, which must outlive them.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    size_t end = pos;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    if (end > pos) out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// from_chars has to consume the whole word, so "1.5s", "inf", "nan" and negatives are all
// rejected.
double number(std::string_view w, const char* what) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || ptr != w.data() + w.size() || !std::isfinite(v) || v < 0) {
    throw tSimScriptError(std::string(what) + " '" + std::string(w) + "' is not a number >= 0");
  }
  return v;
}

uint16_t chassisId(std::string_view w) {
  unsigned v = 0;
  auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || ptr != w.data() + w.size() || v < 1 || v > 65535) {
    throw tSimScriptError("chassis id '" + std::string(w) + "' is not 1..65535");
  }
  return static_cast<uint16_t>(v);
}

// Only the absolute range 1..16 is checked here; the fleet rejects a port beyond the chassis' own
// PoC count when the event is applied.
int pocPort(std::string_view w) {
  unsigned v = 0;
  auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || ptr != w.data() + w.size() || v < 1 || v > 16) {
    throw tSimScriptError("PoC port '" + std::string(w) + "' is not 1..16");
  }
  return static_cast<int>(v);
}

int linkPort(std::string_view w) {
  int i = simLinkPortIndex(w);
  if (i < 0) throw tSimScriptError("link port '" + std::string(w) + "' is not P1..P3 or Coax1..Coax4");
  return i;
}

// The count is exact, so a trailing word is as wrong as a missing one.
void expectCount(const std::vector<std::string_view>& w, size_t n, const char* usage) {
  if (w.size() != n) throw tSimScriptError(std::string("expected: <seconds> ") + usage);
}

// Words are time, verb, id, "port", port number, then either "normal" alone (6 words) or a
// quantity and its value (7 words); "10 reading 3 port 2 current 900" gives Current with value
// 900.
void parseReading(const std::vector<std::string_view>& w, tSimEvent& ev) {
  const char* usage = "reading <id> port <1..16> current <mA> | voltage <V> | normal";
  if (w.size() < 5 || !equalsNoCase(w[3], "port"))
    throw tSimScriptError(std::string("expected: <seconds> ") + usage);
  ev.id = chassisId(w[2]);
  ev.port = pocPort(w[4]);
  if (w.size() == 6 && equalsNoCase(w[5], "normal")) {
    ev.quantity = tSimQuantity::Normal;
    return;
  }
  expectCount(w, 7, usage);
  if (equalsNoCase(w[5], "current")) {
    ev.quantity = tSimQuantity::Current;
  } else if (equalsNoCase(w[5], "voltage")) {
    ev.quantity = tSimQuantity::Voltage;
  } else {
    throw tSimScriptError(std::string("expected: <seconds> ") + usage);
  }
  ev.value = number(w[6], "reading");
}

// Default stream formatting with six significant digits: 900 prints "900" and 0.5 prints "0.5".
std::string formatNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}
}  // namespace

// Out-of-range indices print as "?" instead of indexing past the table.
std::string_view simLinkPortName(int index) {
  return index >= 0 && index < kSimLinkPorts ? kLinkPortNames[index] : std::string_view("?");
}

int simLinkPortIndex(std::string_view name) {
  for (int i = 0; i < kSimLinkPorts; ++i) {
    if (equalsNoCase(name, kLinkPortNames[i])) return i;
  }
  return -1;
}

std::string tSimEvent::text() const {
  const std::string idText = std::to_string(id);
  switch (kind) {
    case tSimEventKind::LoseLink:
      return "lose-link " + idText + " " + std::string(simLinkPortName(port));
    case tSimEventKind::RestoreLink:
      return "restore-link " + idText + " " + std::string(simLinkPortName(port));
    case tSimEventKind::Trip:
      return "trip " + idText + " " + std::to_string(port);
    case tSimEventKind::Untrip:
      return "untrip " + idText + " " + std::to_string(port);
    case tSimEventKind::Lost:
      return "lost " + idText;
    case tSimEventKind::Back:
      return "back " + idText;
    case tSimEventKind::Reading: {
      std::string head = "reading " + idText + " port " + std::to_string(port);
      if (quantity == tSimQuantity::Current) return head + " current " + formatNumber(value);
      if (quantity == tSimQuantity::Voltage) return head + " voltage " + formatNumber(value);
      return head + " normal";
    }
    case tSimEventKind::Silent:
      return "silent " + formatNumber(value);
    case tSimEventKind::Card:
      return "card " + idText;
    case tSimEventKind::Name:
      return "name " + idText + " " + name;
  }
  return "?";
}

// The event is built in a local and copied to out only at the end, so out is left as it was on
// false and on a throw. A '#' counts only as the first character of the first word; a trailing "#
// note" adds words and fails the count check.
bool parseSimEvent(std::string_view line, tSimEvent& out) {
  auto w = words(line);
  if (w.empty() || w[0].front() == '#') return false;
  if (w.size() < 2) throw tSimScriptError("expected: <seconds> <event> ...");
  tSimEvent ev;
  // The time is checked before the verb, so a bad time is reported even on a line whose verb is
  // unknown.
  ev.at = number(w[0], "time");
  std::string_view verb = w[1];
  if (equalsNoCase(verb, "lose-link") || equalsNoCase(verb, "restore-link")) {
    expectCount(w, 4, "lose-link|restore-link <id> <P1..P3|Coax1..Coax4>");
    ev.kind = equalsNoCase(verb, "lose-link") ? tSimEventKind::LoseLink : tSimEventKind::RestoreLink;
    ev.id = chassisId(w[2]);
    ev.port = linkPort(w[3]);
  } else if (equalsNoCase(verb, "trip") || equalsNoCase(verb, "untrip")) {
    expectCount(w, 4, "trip|untrip <id> <PoC port 1..16>");
    ev.kind = equalsNoCase(verb, "trip") ? tSimEventKind::Trip : tSimEventKind::Untrip;
    ev.id = chassisId(w[2]);
    ev.port = pocPort(w[3]);
  } else if (equalsNoCase(verb, "lost") || equalsNoCase(verb, "back") || equalsNoCase(verb, "card")) {
    expectCount(w, 3, "lost|back|card <id>");
    ev.kind = equalsNoCase(verb, "lost")   ? tSimEventKind::Lost
              : equalsNoCase(verb, "back") ? tSimEventKind::Back
                                           : tSimEventKind::Card;
    ev.id = chassisId(w[2]);
  } else if (equalsNoCase(verb, "reading")) {
    ev.kind = tSimEventKind::Reading;
    parseReading(w, ev);
  } else if (equalsNoCase(verb, "name")) {
    // The name is the rest of the line, blanks included, so that any text can be tried as a name.
    if (w.size() < 4) throw tSimScriptError("expected: name <id> <text>");
    ev.kind = tSimEventKind::Name;
    ev.id = chassisId(w[2]);
    // The name starts at the fourth word's offset within line, keeping inner blanks; trailing
    // blanks are cut, so "0 name 4  Hall  A " gives "Hall  A". The 32-byte limit counts bytes, not
    // characters.
    std::string_view rest = line.substr(static_cast<size_t>(w[3].data() - line.data()));
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
    if (rest.size() > 32) throw tSimScriptError("name longer than 32 bytes");
    ev.name = std::string(rest);
  } else if (equalsNoCase(verb, "silent")) {
    expectCount(w, 3, "silent <seconds>");
    ev.kind = tSimEventKind::Silent;
    ev.value = number(w[2], "duration");
  } else {
    throw tSimScriptError("unknown event '" + std::string(verb) + "'");
  }
  out = ev;
  return true;
}

// Line numbers count blank and comment lines too, and the first bad line aborts the whole load.
// The stable sort keeps file order among events with the same time.
std::vector<tSimEvent> loadSimScript(std::istream& in) {
  std::vector<tSimEvent> events;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    tSimEvent ev;
    try {
      if (parseSimEvent(line, ev)) events.push_back(ev);
    } catch (const tSimScriptError& e) {
      throw tSimScriptError("line " + std::to_string(lineNo) + ": " + e.what());
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const tSimEvent& a, const tSimEvent& b) { return a.at < b.at; });
  return events;
}
