#pragma once
// The management servers watched besides the first one, kept in sys.ini as one section per site:
//   [site.<key>]
//   Name=<shown name; the key when missing>
//   ServerIP=<dotted IPv4 address>
//   Port=<1..65535>
// The first site stays where it always was ([sys] ServerIP, SysTb.portnum); it is named "main" in
// metrics and URLs, so no other site may take that key. Keys are letters, digits, '-' and '_'.
//
// A section that cannot be a site is left out with a problem text naming it and what is wrong;
// the other sites are kept. Reading and writing follow sys.ini's rules (tIniFile): only a missing
// file counts as empty, a failed write throws readable text and leaves the file as it was, and
// every section and key that is not a site's stays untouched.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct tSiteEntry {
  std::string key;
  std::string name;  // the key when sys.ini gives none
  std::string serverip;
  uint16_t port = 0;
  bool operator==(const tSiteEntry&) const = default;
};

// Which field of an entry a problem is about, so that an editor can point at it.
enum class tSiteField { None, Key, Name, Address, Port };

struct tSiteProblem {
  tSiteField field = tSiteField::None;
  std::string text;  // a sentence for the operator; empty when there is no problem
  explicit operator bool() const { return !text.empty(); }
};

// What reading found: the sites in file order and one text per section left out.
struct tSiteRead {
  std::vector<tSiteEntry> sites;
  std::vector<std::string> problems;
};

class tSiteConfig {
 public:
  static constexpr size_t kMaxKey = 32;
  static constexpr size_t kMaxName = 64;
  static constexpr std::string_view kSectionPrefix = "site.";
  static constexpr std::string_view kMainKey = "main";

  // `firstIp` and `firstPort` are the first site's address, which no other site may repeat.
  tSiteConfig(std::filesystem::path ini, std::string firstIp, int32_t firstPort);

  // Every [site.<key>] section in file order. A file that is there but cannot be read gives no
  // sites and its reason as the one problem.
  tSiteRead read() const;

  // Replaces the site sections with `sites`, in that order. Throws std::runtime_error with a
  // readable text when the file cannot be read or written; the file is then as it was.
  void write(const std::vector<tSiteEntry>& sites) const;

  // Why `entry` cannot be a site beside `others` (the other sites, not `entry` itself) and the
  // first site; no problem when it can. An address taken already is the address field's problem.
  tSiteProblem problemOf(const tSiteEntry& entry, const std::vector<tSiteEntry>& others) const;

  // "10.0.0.2:8088".
  static std::string addressText(const tSiteEntry& entry);
  // A whole decimal number 1..65535 (no sign, no blanks), or 0.
  static uint16_t parsePort(std::string_view text);

 private:
  std::filesystem::path fini;
  std::string ffirstIp;
  int32_t ffirstPort;
};
