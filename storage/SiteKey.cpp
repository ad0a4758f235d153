/*
 * Validates site keys, maps the main site's empty key to SQL NULL and back, and builds the
 * matching query condition.
 */
#include "SiteKey.h"

bool isSiteKey(std::string_view key) {
  if (key.empty() || key.size() > kSiteKeyMax || key == "main") return false;
  for (const char c : key) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '_') return false;
  }
  return true;
}

tDbValue siteValue(std::string_view site) {
  if (site.empty()) return std::monostate{};
  if (!isSiteKey(site)) throw tDbError("Invalid site key: '" + std::string(site.substr(0, 64)) + "'");
  return std::string(site);
}

std::string siteOf(const tDbResult& r, std::string_view column) {
  return r.fieldIsNull(column) ? std::string() : r.fieldAsString(column);
}

std::string siteCondition(const tSiteFilter& filter, std::vector<tDbValue>& params, std::string_view column) {
  if (!filter.site) return {};
  // The main site is matched with IS NULL, since = never matches NULL.
  if (filter.site->empty()) return " and " + std::string(column) + " IS NULL";
  params.push_back(siteValue(*filter.site));
  // The placeholder is numbered by the parameter's position: with two parameters already present
  // the key becomes ?3.
  return " and " + std::string(column) + " = ?" + std::to_string(params.size());
}
