#pragma once
// Sites: one console watches several management servers, and chassis ids are only unique within
// one server. The first server is the main site: it has no key, its rows keep NULL in the site
// columns (so files written before sites existed are the main site's as they are), and in memory it
// is the empty key. Every other site has a key of ASCII letters, digits, '-' and '_', at most 32
// characters, never "main".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tSqlite.h"

inline constexpr size_t kSiteKeyMax = 32;

// True for the key of a site other than the main one.
bool isSiteKey(std::string_view key);

// The stored form of a site: NULL for the main site (""), the key otherwise. Throws tDbError for a
// text that is neither, so a typo never files rows under a site no query asks for.
tDbValue siteValue(std::string_view site);
// The site of a stored value: "" for NULL (or for a stored empty text).
std::string siteOf(const tDbResult& r, std::string_view column = "fsite");

// Which sites a query returns: all of them, or one (the main site is the empty key).
struct tSiteFilter {
  std::optional<std::string> site;  // none: every site

  static tSiteFilter all() { return {}; }
  static tSiteFilter main() { return {std::string()}; }
  static tSiteFilter only(std::string_view key) { return {std::string(key)}; }
  bool operator==(const tSiteFilter&) const = default;
};

// " and fsite IS NULL", " and fsite = ?N" (the key appended to `params`, N its number) or nothing.
// Throws tDbError for a key that is not valid.
std::string siteCondition(const tSiteFilter& filter, std::vector<tDbValue>& params,
                          std::string_view column = "fsite");
