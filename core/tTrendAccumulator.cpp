#include "tTrendAccumulator.h"

#include <algorithm>

void tTrendAccumulator::add(uint16_t c, uint16_t v) {
  const uint32_t p = uint32_t{c} * uint32_t{v};
  if (fn == 0) {
    fcmin = fcmax = c;
    fvmin = fvmax = v;
    fpmin = fpmax = p;
  } else {
    fcmin = std::min(fcmin, c);
    fcmax = std::max(fcmax, c);
    fvmin = std::min(fvmin, v);
    fvmax = std::max(fvmax, v);
    fpmin = std::min(fpmin, p);
    fpmax = std::max(fpmax, p);
  }
  if (fn == kMaxReadings) return;  // the sums would no longer fit
  ++fn;
  fcsum += c;
  fvsum += v;
  const uint64_t psum = powerSum() + p;
  fpsumLo = static_cast<uint32_t>(psum);
  fpsumHi = static_cast<uint16_t>(psum >> 32);
}

tTrendBucket tTrendAccumulator::bucket(uint8_t port) const {
  tTrendBucket b;
  b.port = port;
  b.n = fn;
  b.cmin = fcmin, b.cmax = fcmax, b.vmin = fvmin, b.vmax = fvmax, b.pmin = fpmin, b.pmax = fpmax;
  if (fn > 0) {
    // Every sum is an integer below 2^53, so these are the quotients the readings' real sums give.
    b.cmean = static_cast<float>(double(fcsum) / fn);
    b.vmean = static_cast<float>(double(fvsum) / fn);
    b.pmean = static_cast<float>(double(powerSum()) / fn);
  }
  return b;
}
