#pragma once
// One port's readings folded over a minute or an hour: how many readings, and the smallest, mean and
// largest current count, voltage count and power (the product of the two counts). Kept in reading
// counts, so a replay compares them with rule limits exactly as live readings are compared.
#include <cstdint>
#include <span>
#include <vector>

struct tTrendBucket {
  uint8_t port = 0;  // 1..16
  uint16_t n = 0;    // readings folded (saturates; used as the weight of a roll-up)
  uint16_t cmin = 0, cmax = 0;
  uint16_t vmin = 0, vmax = 0;
  uint32_t pmin = 0, pmax = 0;
  float cmean = 0, vmean = 0, pmean = 0;
};

// One stored row: a device's buckets of one minute (or of one hour), keyed by the minute since the
// Unix epoch at which the bucket starts (an hour row starts at a multiple of 60).
struct tTrendRow {
  int32_t devid = 0;
  int64_t t = 0;
  std::vector<tTrendBucket> ports;  // ascending port, only ports that had readings
  uint32_t site = 0;                // the chassis's site, 0 the main site (tTrendDb: the file's numbers)
};

// Stored form of a row's buckets: per port 31 bytes, little-endian: port u8, n u16, cmin cmax vmin vmax
// u16, pmin pmax u32, cmean vmean pmean f32.
constexpr size_t kTrendBucketBytes = 31;
std::vector<uint8_t> encodeBuckets(std::span<const tTrendBucket> buckets);
// Buckets of a stored form; a cut-off tail and port numbers outside 1..16 are dropped.
std::vector<tTrendBucket> decodeBuckets(std::span<const uint8_t> bytes);

// The bucket of both periods together (counts add, extremes widen, means weighted by counts).
tTrendBucket mergeBuckets(const tTrendBucket& a, const tTrendBucket& b);
// Merges `add` into `into`, port by port; both ascending by port.
void mergeRow(std::vector<tTrendBucket>& into, std::span<const tTrendBucket> add);
