/*
 * Packs per-port trend buckets into fixed-size records and back, and merges buckets by combining
 * their counts, extremes and count-weighted means.
 */
#include "TrendBucket.h"

#include <algorithm>
#include <bit>

#include "ByteIO.h"

namespace {
void wrFloat(std::span<uint8_t> b, size_t off, float v) {
  wr32(b, off, std::bit_cast<uint32_t>(v));
}
float rdFloat(std::span<const uint8_t> b, size_t off) {
  return std::bit_cast<float>(rd32(b, off));
}
float weighted(float a, uint32_t na, float b, uint32_t nb) {
  const double n = double(na) + double(nb);
  return n > 0 ? static_cast<float>((double(a) * na + double(b) * nb) / n) : 0.0f;
}
}  // namespace

std::vector<uint8_t> encodeBuckets(std::span<const tTrendBucket> buckets) {
  // Each record is kTrendBucketBytes long, with fields at offsets 0 to 30: port, count, the min
  // and max pairs, then three float means stored as their bit patterns.
  std::vector<uint8_t> out(buckets.size() * kTrendBucketBytes);
  std::span<uint8_t> b(out);
  size_t off = 0;
  for (const tTrendBucket& k : buckets) {
    wr8(b, off, k.port);
    wr16(b, off + 1, k.n);
    wr16(b, off + 3, k.cmin);
    wr16(b, off + 5, k.cmax);
    wr16(b, off + 7, k.vmin);
    wr16(b, off + 9, k.vmax);
    wr32(b, off + 11, k.pmin);
    wr32(b, off + 15, k.pmax);
    wrFloat(b, off + 19, k.cmean);
    wrFloat(b, off + 23, k.vmean);
    wrFloat(b, off + 27, k.pmean);
    off += kTrendBucketBytes;
  }
  return out;
}

std::vector<tTrendBucket> decodeBuckets(std::span<const uint8_t> b) {
  std::vector<tTrendBucket> out;
  out.reserve(b.size() / kTrendBucketBytes);
  // Stops before a trailing partial record and skips records whose port is outside 1..16.
  for (size_t off = 0; off + kTrendBucketBytes <= b.size(); off += kTrendBucketBytes) {
    tTrendBucket k;
    k.port = rd8(b, off);
    if (k.port < 1 || k.port > 16) continue;
    k.n = rd16(b, off + 1);
    k.cmin = rd16(b, off + 3);
    k.cmax = rd16(b, off + 5);
    k.vmin = rd16(b, off + 7);
    k.vmax = rd16(b, off + 9);
    k.pmin = rd32(b, off + 11);
    k.pmax = rd32(b, off + 15);
    k.cmean = rdFloat(b, off + 19);
    k.vmean = rdFloat(b, off + 23);
    k.pmean = rdFloat(b, off + 27);
    out.push_back(k);
  }
  return out;
}

tTrendBucket mergeBuckets(const tTrendBucket& a, const tTrendBucket& b) {
  // An empty side contributes nothing, so the other bucket is returned unchanged, port included.
  if (a.n == 0) return b;
  if (b.n == 0) return a;
  tTrendBucket m;
  m.port = a.port;
  // The stored count saturates at 65535, while the means are still weighted by the true counts.
  m.n = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{a.n} + b.n, 0xFFFF));
  m.cmin = std::min(a.cmin, b.cmin);
  m.cmax = std::max(a.cmax, b.cmax);
  m.vmin = std::min(a.vmin, b.vmin);
  m.vmax = std::max(a.vmax, b.vmax);
  m.pmin = std::min(a.pmin, b.pmin);
  m.pmax = std::max(a.pmax, b.pmax);
  // For example, a mean of 10 over 3 samples and a mean of 20 over 1 sample give 12.5.
  m.cmean = weighted(a.cmean, a.n, b.cmean, b.n);
  m.vmean = weighted(a.vmean, a.n, b.vmean, b.n);
  m.pmean = weighted(a.pmean, a.n, b.pmean, b.n);
  return m;
}

void mergeRow(std::vector<tTrendBucket>& into, std::span<const tTrendBucket> add) {
  for (const tTrendBucket& k : add) {
    // Needs `into` sorted by port; lookup and insert keep it sorted, and a port already present is
    // merged rather than duplicated.
    auto it = std::lower_bound(into.begin(), into.end(), k.port,
                               [](const tTrendBucket& x, uint8_t port) { return x.port < port; });
    if (it != into.end() && it->port == k.port)
      *it = mergeBuckets(*it, k);
    else
      into.insert(it, k);
  }
}
