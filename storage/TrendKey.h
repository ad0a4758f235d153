#pragma once
// How Trend.dat files a chassis's rows of a site. Chassis ids are a site's own (two servers may both
// announce id 3), and the tables are keyed by (t, devid) without a row id, so the site goes into the
// stored devid: the main site's rows keep the bare id (a file written before sites existed is the
// main site's history as it is), another site's rows are filed under its number (TrendSite) in the
// upper 32 bits and the id's 32 bits below. The two ranges never meet: the main site's keys are
// 32-bit signed values, every other site's are 2^32 and up.
#include <cstdint>
#include <limits>

// Site numbers of the file: 0 is the main site, others 1 .. kMaxTrendSite.
inline constexpr uint32_t kMaxTrendSite = 0x7FFFFFFF;
inline constexpr int64_t kFirstSiteKey = int64_t{1} << 32;

// The stored key of a chassis (`site` at most kMaxTrendSite).
constexpr int64_t trendKey(uint32_t site, int32_t devid) {
  return site == 0 ? int64_t{devid} : (int64_t{site} << 32) | int64_t{static_cast<uint32_t>(devid)};
}
constexpr int32_t trendDevidOf(int64_t key) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key) & 0xFFFFFFFFu));
}
constexpr uint32_t trendSiteOf(int64_t key) {
  return key < kFirstSiteKey ? 0 : static_cast<uint32_t>(key >> 32);
}
// Whether a stored key is one trendKey() makes. Others (a damaged or foreign file) are no chassis's.
constexpr bool isTrendKey(int64_t key) {
  return (key >= std::numeric_limits<int32_t>::min() && key <= std::numeric_limits<int32_t>::max()) ||
         key >= kFirstSiteKey;
}
// The last key of the site `key` belongs to (a valid key).
constexpr int64_t lastKeyOfSite(int64_t key) {
  return key < kFirstSiteKey ? int64_t{std::numeric_limits<int32_t>::max()} : key | int64_t{0xFFFFFFFF};
}
