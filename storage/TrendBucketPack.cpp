#include "TrendBucketPack.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace {

constexpr uint8_t kFormat = 1;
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

// The five small fields, each against the record before.
constexpr size_t kDeltaFields = 5;
std::array<int64_t, kDeltaFields> deltaFields(const tTrendBucket& b) {
  return {b.n, b.cmin, b.cmax, b.vmin, b.vmax};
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

std::optional<std::vector<tRecord>> parse(std::span<const uint8_t> s) {
  tReader in(s);
  const auto count = in.var();
  if (!count || *count == 0 || *count > kMaxRecords) return std::nullopt;
  std::vector<tRecord> recs(static_cast<size_t>(*count));
  for (tRecord& r : recs) {
    const auto p = in.byte();
    if (!p || *p < 1 || *p > 16) return std::nullopt;
    r.port = *p;
  }
  for (tRecord& r : recs) {
    const auto m = in.byte();
    if (!m || *m >= 60) return std::nullopt;
    r.minute = *m;
  }
  for (uint16_t tTrendBucket::*field : {&tTrendBucket::n, &tTrendBucket::cmin, &tTrendBucket::cmax,
                                        &tTrendBucket::vmin, &tTrendBucket::vmax}) {
    int64_t prev = 0;
    for (tRecord& r : recs) {
      const auto d = in.var();
      if (!d) return std::nullopt;
      const int64_t v = plus(prev, *d);
      if (v < 0 || v > 0xFFFF) return std::nullopt;
      r.b.*field = static_cast<uint16_t>(v);
      prev = v;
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
    return std::nullopt;
  for (bool low : {true, false}) {
    for (tRecord& r : recs) {
      const auto p = readPower(in, r.b, low);
      if (!p) return std::nullopt;
      (low ? r.b.pmin : r.b.pmax) = *p;
    }
  }
  if (!in.done()) return std::nullopt;
  return recs;
}

// One deflate and one inflate state per thread, reset for each hour: setting one up allocates and
// clears a few hundred KiB, which costs far more than packing an hour.
class tDeflater {
 public:
  tDeflater() { fok = deflateInit(&fz, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~tDeflater() {
    if (fok) deflateEnd(&fz);
  }
  tDeflater(const tDeflater&) = delete;
  tDeflater& operator=(const tDeflater&) = delete;
  // Appends the deflated `in` to `out`; false on failure.
  bool pack(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    if (!fok || deflateReset(&fz) != Z_OK) return false;
    const size_t head = out.size();
    out.resize(head + deflateBound(&fz, static_cast<uLong>(in.size())));
    fz.next_in = const_cast<Bytef*>(in.data());
    fz.avail_in = static_cast<uInt>(in.size());
    fz.next_out = out.data() + head;
    fz.avail_out = static_cast<uInt>(out.size() - head);
    if (deflate(&fz, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(head + fz.total_out);
    return true;
  }

 private:
  z_stream fz{};
  bool fok = false;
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
  if (bytes.empty() || bytes[0] != kFormat) return {};
  tReader head(bytes.subspan(1));
  const auto len = head.var();
  if (!len || *len == 0 || *len > kMaxStream) return {};
  size_t headLen = 1;
  while (headLen < bytes.size() && (bytes[headLen] & 0x80)) ++headLen;
  ++headLen;
  if (headLen > bytes.size()) return {};
  std::vector<uint8_t> s(static_cast<size_t>(*len));
  thread_local tInflater inflater;
  if (!inflater.unpack(bytes.subspan(headLen), s)) return {};
  const auto recs = parse(s);
  if (!recs) return {};
  std::array<std::vector<tTrendBucket>, 60> byMinute;
  for (const tRecord& r : *recs) {
    tTrendBucket b = r.b;
    b.port = r.port;
    b.cmean = meanOf(r.csum, b.n);
    b.vmean = meanOf(r.vsum, b.n);
    b.pmean = meanOf(r.psum, b.n);
    // Records come by port: each minute's ports arrive ascending, so most simply go on the end.
    std::vector<tTrendBucket>& ports = byMinute[r.minute];
    if (ports.empty() || ports.back().port < b.port) {
      if (ports.empty()) ports.reserve(16);
      ports.push_back(b);
    } else {
      mergeRow(ports, std::span(&b, 1));
    }
  }
  std::vector<tTrendRow> rows;
  for (size_t m = 0; m < byMinute.size(); ++m)
    if (!byMinute[m].empty())
      rows.push_back({devid, hourStart + static_cast<int64_t>(m), std::move(byMinute[m])});
  return rows;
}
