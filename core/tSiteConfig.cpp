/*
 * Reads, checks and writes the [site.<key>] sections of sys.ini. read turns each section into a
 * tSiteEntry with sectionProblem. It then checks that entry against the sites already kept with
 * problemOf, so the first of two clashing sections wins. write runs the same checks over the list
 * before it replaces any section, so what it writes reads back the same. The private helpers
 * return an empty string for no problem, or one sentence for the operator.
 */
#include "tSiteConfig.h"

#include <strings.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "AddressText.h"
#include "Utf8.h"
#include "tIniFile.h"

namespace {

// Compares sizes first, so strncasecmp never reads past either view. "Main" and "main" are the
// same key.
bool sameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// ASCII letters only; any byte of a multibyte character fails.
bool keyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string inQuotes(std::string_view text) {
  // Appended piece by piece: "\"" + text + "\"" draws a false -Wrestrict from g++ 12.
  std::string out(1, '"');
  out.append(text).push_back('"');
  return out;
}

// The checks run in order and only the first failing one is reported.
std::string keyProblem(std::string_view key) {
  if (key.empty()) return "The key is empty.";
  if (key.size() > tSiteConfig::kMaxKey)
    return "The key is longer than " + std::to_string(tSiteConfig::kMaxKey) + " characters.";
  if (!std::all_of(key.begin(), key.end(), keyChar))
    return "The key " + inQuotes(key) + " may hold only letters, digits, '-' and '_'.";
  if (sameKey(key, tSiteConfig::kMainKey))
    return "The key " + inQuotes(key) + " is reserved: it names the first server.";
  return {};
}

// Names are shown in lists and sent in metrics labels: one line of well-formed UTF-8.
std::string nameProblem(std::string_view name) {
  // sys.ini gives its values without the blanks around them.
  if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
    return "The name begins or ends with a blank.";
  // Counts characters, not bytes: "Zürich" is 6 characters in 7 bytes, and the 64 limit applies to
  // the characters.
  size_t chars = 0;
  for (std::string_view rest = name; !rest.empty(); ++chars) {
    const size_t n = utf8SequenceLength(rest);
    // A sequence length of 0 is taken as malformed UTF-8.
    if (n == 0) return "The name is not valid UTF-8 text.";
    // Only single-byte control characters are refused here.
    if (n == 1 && (static_cast<unsigned char>(rest[0]) < 0x20 || rest[0] == 0x7F))
      return "The name holds a control character.";
    rest.remove_prefix(n);
  }
  if (chars > tSiteConfig::kMaxName)
    return "The name is longer than " + std::to_string(tSiteConfig::kMaxName) + " characters.";
  return {};
}

std::string addressProblem(std::string_view ip) {
  if (ip.empty()) return "The server address is missing.";
  if (!isDottedIPv4(ip))
    return inQuotes(ip) +
           " is not a server address: enter four numbers from 0 to 255 separated by dots, for example "
           "192.168.1.10.";
  return {};
}

// Returns a pointer into the section, valid while the section lives. Keys match without letter
// case.
const std::string* valueOf(const tIniSection& s, std::string_view key) {
  for (const auto& [k, v] : s.values)
    if (sameKey(k, key)) return &v;  // the first one counts, as for every other key of sys.ini
  return nullptr;
}

// The entry a section describes, or why it describes none (duplicates aside).
std::string sectionProblem(const tIniSection& s, tSiteEntry& out) {
  // The key is the section name after "site.", so [site.north] gives "north".
  out.key = s.name.substr(tSiteConfig::kSectionPrefix.size());
  if (std::string p = keyProblem(out.key); !p.empty()) return p;
  const std::string* ip = valueOf(s, "ServerIP");
  // An empty value counts as missing, just as an absent one does.
  if (ip == nullptr || ip->empty()) return "ServerIP is missing.";
  if (std::string p = addressProblem(*ip); !p.empty()) return "ServerIP " + p;
  out.serverip = *ip;
  const std::string* port = valueOf(s, "Port");
  if (port == nullptr || port->empty()) return "Port is missing.";
  out.port = tSiteConfig::parsePort(*port);
  // parsePort returns 0 for any text it refuses, and 0 is never a valid port.
  if (out.port == 0) return "Port " + inQuotes(*port) + " is not a whole number from 1 to 65535.";
  const std::string* name = valueOf(s, "Name");
  // The name falls back to the key, so a section without Name= still gets a shown name.
  out.name = name == nullptr || name->empty() ? out.key : *name;
  return nameProblem(out.name);
}

}  // namespace

tSiteConfig::tSiteConfig(std::filesystem::path ini, std::string firstIp, int32_t firstPort)
    : fini(std::move(ini)), ffirstIp(std::move(firstIp)), ffirstPort(firstPort) {}

uint16_t tSiteConfig::parsePort(std::string_view text) {
  // A leading zero is refused, so "0" and "08088" give 0. More than 5 digits is refused before
  // summing, so v stays at most 99999 and cannot overflow.
  if (text.empty() || text.size() > 5 || text.front() == '0') return 0;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // "65536" passes the digit checks but fails here and gives 0.
  return v <= 65535 ? static_cast<uint16_t>(v) : 0;
}

std::string tSiteConfig::addressText(const tSiteEntry& entry) {
  return entry.serverip + ":" + std::to_string(entry.port);
}

// The checks run in order: key, clash of keys, name, address, port, then the first site's address
// and the other sites' addresses. The first failure is returned with the field it concerns.
tSiteProblem tSiteConfig::problemOf(const tSiteEntry& entry, const std::vector<tSiteEntry>& others) const {
  using F = tSiteField;
  if (std::string p = keyProblem(entry.key); !p.empty()) return {F::Key, p};
  for (const tSiteEntry& o : others)
    if (sameKey(o.key, entry.key))
      return {F::Key, "The key " + inQuotes(entry.key) + " is taken by site " + inQuotes(o.key) +
                          " (keys are compared without letter case)."};
  if (std::string p = nameProblem(entry.name); !p.empty()) return {F::Name, p};
  if (std::string p = addressProblem(entry.serverip); !p.empty()) return {F::Address, p};
  if (entry.port == 0) return {F::Port, "The port must be a whole number from 1 to 65535."};
  // firstPort is an int32_t, and the uint16_t port is widened to int for the comparison.
  if (entry.serverip == ffirstIp && entry.port == ffirstPort)
    return {F::Address, addressText(entry) + " is the first server's address."};
  for (const tSiteEntry& o : others)
    if (o.serverip == entry.serverip && o.port == entry.port)
      return {F::Address, addressText(entry) + " is already the address of site " + inQuotes(o.key) + "."};
  return {};
}

tSiteRead tSiteConfig::read() const {
  tSiteRead out;
  std::vector<tIniSection> sections;
  try {
    // A failed read stops here with a single problem and no sites, so no partial list is returned.
    sections = tIniFile(fini).readSections(kSectionPrefix);
  } catch (const std::runtime_error& e) {
    out.problems.push_back(std::string("Sites not read: ") + e.what());
    return out;
  }
  for (const tIniSection& s : sections) {
    tSiteEntry entry;
    std::string problem = sectionProblem(s, entry);
    // Of two sections with one key or one address the first is kept: it is the one an older
    // reading of the file already used.
    if (problem.empty()) problem = problemOf(entry, out.sites).text;
    if (problem.empty()) {
      out.sites.push_back(std::move(entry));
    } else {
      // For example: "sys.ini section [site.x] left out: Port is missing."
      out.problems.push_back(fini.filename().string() + " section [" + s.name + "] left out: " + problem);
    }
  }
  return out;
}

void tSiteConfig::write(const std::vector<tSiteEntry>& sites) const {
  // What is written must read back as the same sites: an entry that would be left out next time
  // is refused now, while whoever made it can still be told.
  std::vector<tSiteEntry> before;
  std::vector<tIniSection> sections;
  for (const tSiteEntry& e : sites) {
    // before holds the entries already accepted, as read would hold them. A clash inside the list
    // throws before replaceSections runs, so the file is untouched.
    if (const tSiteProblem p = problemOf(e, before))
      throw std::runtime_error("Site " + inQuotes(e.key) + " not saved: " + p.text);
    before.push_back(e);
    // An empty name is written as the key, which is what read would give back for a missing Name=.
    sections.push_back({std::string(kSectionPrefix) + e.key,
                        {{"Name", e.name.empty() ? e.key : e.name},
                         {"ServerIP", e.serverip},
                         {"Port", std::to_string(e.port)}}});
  }
  tIniFile(fini).replaceSections(kSectionPrefix, sections);
}
