#include "TrendBucketPack.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Format 1 stored the upper extremes as differences to the record before; format 2 stores the
// spread (upper less lower extreme) as the difference to the record before's spread, which a
// steady port keeps from one minute to the next. Both are read.
constexpr uint8_t kFormatDeltas = 1;
constexpr uint8_t kFormat = 2;
constexpr size_t kMaxRecords = 60 * 16;
// A record's columns take at most 13 varints of up to 10 bytes, plus its port and minute.
constexpr size_t kMaxStream = 10 + kMaxRecords * (2 + 13 * 10);
// How far the power extremes' factors are looked for above the voltage extreme.
constexpr uint32_t kMaxVoltageSpan = 64;

struct tRecord {
  uint8_t port = 0, minute = 0;
  tTrendBucket b;
  int64_t csum = 0, vsum = 0, psum = 0;
};

uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
int64_t unzigzag(uint64_t u) {
  return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}
// base + a stored difference, wrapping instead of overflowing on damaged input (range checked after).
int64_t plus(int64_t base, uint64_t zz) {
  return static_cast<int64_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(unzigzag(zz)));
}

void putVar(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

class tReader {
 public:
  explicit tReader(std::span<const uint8_t> b) : fb(b) {}
  std::optional<uint64_t> var() {
    // Most stored differences are small: one byte, no loop.
    if (fpos < fb.size() && fb[fpos] < 0x80) return fb[fpos++];
    uint64_t v = 0;
    for (int shift = 0; shift < 64 && fpos < fb.size(); shift += 7) {
      const uint8_t byte = fb[fpos++];
      v |= uint64_t{byte & 0x7Fu} << shift;
      if (!(byte & 0x80)) return v;
    }
    return std::nullopt;
  }
  std::optional<uint8_t> byte() {
    if (fpos >= fb.size()) return std::nullopt;
    return fb[fpos++];
  }
  bool done() const { return fpos == fb.size(); }

 private:
  std::span<const uint8_t> fb;
  size_t fpos = 0;
};

constexpr int64_t kCount = 0xFFFF, kPower = int64_t{0xFFFFFFFF};

// The integer sum a mean stands for: exact while count x mean stays below 2^24. A mean no reading
// can give (from a damaged file) is clamped to count x the largest reading, the bound the reader
// checks, so one bad bucket neither overflows the power prediction nor makes its hour unreadable.
int64_t sumOf(float mean, uint16_t n, int64_t largest) {
  const double s = std::nearbyint(double(mean) * n);
  if (!(s > 0)) return 0;
  return s < double(largest * n) ? static_cast<int64_t>(s) : largest * n;
}
float meanOf(int64_t sum, uint16_t n) {
  return n > 0 ? static_cast<float>(double(sum) / n) : 0.0f;
}
int64_t middleSum(uint16_t n, uint16_t lo, uint16_t hi) {
  return int64_t{n} * (int64_t{lo} + hi) / 2;
}
int64_t powerPrediction(const tRecord& r) {
  return r.b.n > 0 ? static_cast<int64_t>(std::nearbyint(double(r.csum) * double(r.vsum) / r.b.n)) : 0;
}

// 1 + the offsets (current, voltage) of a reading whose product is `p`, counted from the lower
// extremes (`low`) or the upper ones; 0 when none is found near the voltage extreme.
uint64_t factorCode(const tTrendBucket& b, uint32_t p, bool low) {
  const uint32_t vspan = uint32_t{b.vmax} - b.vmin;
  if (b.vmax < b.vmin || b.cmax < b.cmin) return 0;
  for (uint32_t dv = 0; dv <= std::min(vspan, kMaxVoltageSpan); ++dv) {
    const uint32_t v = low ? b.vmin + dv : b.vmax - dv;
    uint32_t c = 0;
    if (v == 0) {
      if (p != 0) continue;
      c = low ? b.cmin : b.cmax;
    } else {
      if (p % v != 0) continue;
      c = p / v;
    }
    if (c < b.cmin || c > b.cmax) continue;
    const uint32_t dc = low ? c - b.cmin : b.cmax - c;
    return 1 + uint64_t{dc} * (vspan + 1) + dv;
  }
  return 0;
}

void putPower(std::vector<uint8_t>& out, const tTrendBucket& b, uint32_t p, bool low) {
  const uint64_t code = factorCode(b, p, low);
  putVar(out, code);
  if (code == 0) putVar(out, zigzag(int64_t{p} - int64_t{low ? b.cmin : b.cmax} * (low ? b.vmin : b.vmax)));
}

std::optional<uint32_t> readPower(tReader& in, const tTrendBucket& b, bool low) {
  const auto code = in.var();
  if (!code) return std::nullopt;
  const int64_t base = int64_t{low ? b.cmin : b.cmax} * (low ? b.vmin : b.vmax);
  int64_t p = 0;
  if (*code == 0) {
    const auto d = in.var();
    if (!d) return std::nullopt;
    p = plus(base, *d);
  } else {
    if (b.vmax < b.vmin || b.cmax < b.cmin) return std::nullopt;
    const uint64_t vspan = uint64_t{b.vmax} - b.vmin;
    uint64_t dc = 0, dv = 0;
    // Every code a packer writes fits 32 bits (two 16-bit offsets), and a 32-bit division costs a
    // fraction of a 64-bit one: this runs for two powers of every bucket read.
    if (*code - 1 <= std::numeric_limits<uint32_t>::max()) {
      const auto c32 = static_cast<uint32_t>(*code - 1), span32 = static_cast<uint32_t>(vspan + 1);
      dc = c32 / span32, dv = c32 % span32;
    } else {
      dc = (*code - 1) / (vspan + 1), dv = (*code - 1) % (vspan + 1);
    }
    if (dc > uint64_t{b.cmax} - b.cmin) return std::nullopt;
    const int64_t c = low ? int64_t{b.cmin} + int64_t(dc) : int64_t{b.cmax} - int64_t(dc);
    const int64_t v = low ? int64_t{b.vmin} + int64_t(dv) : int64_t{b.vmax} - int64_t(dv);
    p = c * v;
  }
  if (p < 0 || p > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(p);
}

// The five small fields, each against the record before: count, lower extremes and spreads.
constexpr size_t kDeltaFields = 5;
std::array<int64_t, kDeltaFields> deltaFields(const tTrendBucket& b) {
  return {b.n, b.cmin, int64_t{b.cmax} - b.cmin, b.vmin, int64_t{b.vmax} - b.vmin};
}

std::vector<uint8_t> stream(const std::vector<tRecord>& recs) {
  std::vector<uint8_t> s;
  s.reserve(recs.size() * 16 + 8);
  putVar(s, recs.size());
  for (const tRecord& r : recs) s.push_back(r.port);
  for (const tRecord& r : recs) s.push_back(r.minute);
  for (size_t f = 0; f < kDeltaFields; ++f) {
    int64_t prev = 0;
    for (const tRecord& r : recs) {
      const int64_t v = deltaFields(r.b)[f];
      putVar(s, zigzag(v - prev));
      prev = v;
    }
  }
  for (const tRecord& r : recs) putVar(s, zigzag(r.csum - middleSum(r.b.n, r.b.cmin, r.b.cmax)));
  for (const tRecord& r : recs) putVar(s, zigzag(r.vsum - middleSum(r.b.n, r.b.vmin, r.b.vmax)));
  for (const tRecord& r : recs) putVar(s, zigzag(r.psum - powerPrediction(r)));
  for (const tRecord& r : recs) putPower(s, r.b, r.b.pmin, true);
  for (const tRecord& r : recs) putPower(s, r.b, r.b.pmax, false);
  return s;
}

// Fills `recs` (its old contents overwritten) from the stream; false when it is no packed hour.
bool parse(std::span<const uint8_t> s, uint8_t format, std::vector<tRecord>& recs) {
  tReader in(s);
  const auto count = in.var();
  if (!count || *count == 0 || *count > kMaxRecords) return false;
  recs.resize(static_cast<size_t>(*count));
  for (tRecord& r : recs) {
    const auto p = in.byte();
    if (!p || *p < 1 || *p > 16) return false;
    r.port = *p;
  }
  for (tRecord& r : recs) {
    const auto m = in.byte();
    if (!m || *m >= 60) return false;
    r.minute = *m;
  }
  // In format 2 the upper extremes follow their lower ones (stored as the spread).
  const bool spreads = format != kFormatDeltas;
  using tField = uint16_t tTrendBucket::*;
  constexpr std::array<tField, kDeltaFields> fields = {
      &tTrendBucket::n, &tTrendBucket::cmin, &tTrendBucket::cmax, &tTrendBucket::vmin, &tTrendBucket::vmax};
  constexpr std::array<tField, kDeltaFields> bases = {nullptr, nullptr, &tTrendBucket::cmin, nullptr,
                                                      &tTrendBucket::vmin};
  for (size_t f = 0; f < kDeltaFields; ++f) {
    const tField field = fields[f], base = spreads ? bases[f] : nullptr;
    int64_t prev = 0;
    for (tRecord& r : recs) {
      const auto d = in.var();
      if (!d) return false;
      prev = plus(prev, *d);
      const int64_t v = base ? plus(r.b.*base, zigzag(prev)) : prev;
      if (v < 0 || v > 0xFFFF) return false;
      r.b.*field = static_cast<uint16_t>(v);
      if (!base) prev = v;
    }
  }
  // A sum is at most count x the largest reading: a current or voltage count, or their product.
  const auto sums = [&](auto middle, int64_t tRecord::*sum, int64_t largest) {
    for (tRecord& r : recs) {
      const auto d = in.var();
      if (!d) return false;
      r.*sum = plus(middle(r), *d);
      if (r.*sum < 0 || r.*sum > largest * r.b.n) return false;
    }
    return true;
  };
  if (!sums([](const tRecord& r) { return middleSum(r.b.n, r.b.cmin, r.b.cmax); }, &tRecord::csum, kCount) ||
      !sums([](const tRecord& r) { return middleSum(r.b.n, r.b.vmin, r.b.vmax); }, &tRecord::vsum, kCount) ||
      !sums([](const tRecord& r) { return powerPrediction(r); }, &tRecord::psum, kPower))
    return false;
  for (bool low : {true, false}) {
    for (tRecord& r : recs) {
      const auto p = readPower(in, r.b, low);
      if (!p) return false;
      (low ? r.b.pmin : r.b.pmax) = *p;
    }
  }
  if (!in.done()) return false;
  return true;
}

// One compressor per thread: setting one up allocates a few hundred KiB, which costs more than
// packing an hour. At level 9 libdeflate takes about what zlib's default level took and writes the
// same zlib streams a few percent smaller; its top level saves a few percent more at five times
// the time, which a fleet's hour of roll-ups cannot spare.
class tDeflater {
 public:
  // Appends the deflated `in` to `out`; false on failure.
  bool pack(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    if (!fc) return false;
    const size_t head = out.size();
    out.resize(head + libdeflate_zlib_compress_bound(fc.get(), in.size()));
    const size_t got =
        libdeflate_zlib_compress(fc.get(), in.data(), in.size(), out.data() + head, out.size() - head);
    if (got == 0) return false;
    out.resize(head + got);
    return true;
  }

 private:
  struct tFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  std::unique_ptr<libdeflate_compressor, tFree> fc{libdeflate_alloc_compressor(9)};
};

// Reading an hour is on the path of every chart and rule preview: libdeflate inflates a whole
// buffer about twice as fast as zlib's streaming inflate, and reads the same zlib streams.
class tInflater {
 public:
  // Fills `out` exactly from `in`; false when the bytes are not a deflated stream of that length.
  bool unpack(std::span<const uint8_t> in, std::span<uint8_t> out) {
    if (!fd) return false;
    size_t got = 0;
    return libdeflate_zlib_decompress(fd.get(), in.data(), in.size(), out.data(), out.size(), &got) ==
               LIBDEFLATE_SUCCESS &&
           got == out.size();
  }

 private:
  struct tFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  std::unique_ptr<libdeflate_decompressor, tFree> fd{libdeflate_alloc_decompressor()};
};

}  // namespace

std::vector<uint8_t> packHour(std::span<const tTrendRow> minutes) {
  std::vector<tRecord> recs;
  for (const tTrendRow& row : minutes) {
    const auto minute = static_cast<uint8_t>(((row.t % 60) + 60) % 60);
    for (const tTrendBucket& b : row.ports) {
      if (b.port < 1 || b.port > 16) continue;
      tRecord r{b.port,
                minute,
                b,
                sumOf(b.cmean, b.n, kCount),
                sumOf(b.vmean, b.n, kCount),
                sumOf(b.pmean, b.n, kPower)};
      recs.push_back(r);
    }
  }
  if (recs.empty()) return {};
  std::sort(recs.begin(), recs.end(), [](const tRecord& a, const tRecord& b) {
    return a.port != b.port ? a.port < b.port : a.minute < b.minute;
  });
  // Two rows of the same minute (which a caller merges first) would only cost a record more.
  if (recs.size() > kMaxRecords) recs.resize(kMaxRecords);
  const std::vector<uint8_t> s = stream(recs);
  std::vector<uint8_t> out{kFormat};
  putVar(out, s.size());
  thread_local tDeflater deflater;
  if (!deflater.pack(s, out)) return {};
  return out;
}

std::vector<tTrendRow> unpackHour(std::span<const uint8_t> bytes, int32_t devid, int64_t hourStart) {
  if (bytes.empty() || (bytes[0] != kFormat && bytes[0] != kFormatDeltas)) return {};
  tReader head(bytes.subspan(1));
  const auto len = head.var();
  if (!len || *len == 0 || *len > kMaxStream) return {};
  size_t headLen = 1;
  while (headLen < bytes.size() && (bytes[headLen] & 0x80)) ++headLen;
  ++headLen;
  if (headLen > bytes.size()) return {};
  // Charts and previews read hour after hour: the stream and its records reuse one buffer per
  // thread rather than allocating and clearing them for each.
  thread_local std::vector<uint8_t> s;
  thread_local std::vector<tRecord> recs;
  s.resize(static_cast<size_t>(*len));
  thread_local tInflater inflater;
  if (!inflater.unpack(bytes.subspan(headLen), s) || !parse(s, bytes[0], recs)) return {};
  // One row per minute with readings, each sized for its ports before they are filled.
  std::array<uint16_t, 60> perMinute{};
  for (const tRecord& r : recs) ++perMinute[r.minute];
  std::array<size_t, 60> rowOf{};
  std::vector<tTrendRow> rows;
  rows.reserve(static_cast<size_t>(
      std::count_if(perMinute.begin(), perMinute.end(), [](uint16_t n) { return n > 0; })));
  for (size_t m = 0; m < perMinute.size(); ++m) {
    if (perMinute[m] == 0) continue;
    rowOf[m] = rows.size();
    rows.push_back({devid, hourStart + static_cast<int64_t>(m), {}});
    rows.back().ports.reserve(perMinute[m]);
  }
  const auto fill = [](tTrendBucket& b, const tRecord& r) {
    b = r.b;
    b.port = r.port;
    b.cmean = meanOf(r.csum, b.n);
    b.vmean = meanOf(r.vsum, b.n);
    b.pmean = meanOf(r.psum, b.n);
  };
  for (const tRecord& r : recs) {
    // Records come by port: each minute's ports arrive ascending, so most are made in place at the
    // end (a bucket made aside and copied there stalls on reading back its just written means).
    std::vector<tTrendBucket>& ports = rows[rowOf[r.minute]].ports;
    if (ports.empty() || ports.back().port < r.port) {
      fill(ports.emplace_back(), r);
    } else {
      tTrendBucket b;
      fill(b, r);
      mergeRow(ports, std::span(&b, 1));
    }
  }
  return rows;
}
