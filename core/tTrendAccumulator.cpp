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
  ++fn;
  fcsum += c;
  fvsum += v;
  fpsum += p;
}

void tTrendAccumulator::add(const tTrendBucket& b) {
  if (b.n == 0) return;
  if (fn == 0) {
    fcmin = b.cmin, fcmax = b.cmax, fvmin = b.vmin, fvmax = b.vmax, fpmin = b.pmin, fpmax = b.pmax;
  } else {
    fcmin = std::min(fcmin, b.cmin);
    fcmax = std::max(fcmax, b.cmax);
    fvmin = std::min(fvmin, b.vmin);
    fvmax = std::max(fvmax, b.vmax);
    fpmin = std::min(fpmin, b.pmin);
    fpmax = std::max(fpmax, b.pmax);
  }
  fn += b.n;
  fcsum += double(b.cmean) * b.n;
  fvsum += double(b.vmean) * b.n;
  fpsum += double(b.pmean) * b.n;
}

tTrendBucket tTrendAccumulator::bucket(uint8_t port) const {
  tTrendBucket b;
  b.port = port;
  b.n = static_cast<uint16_t>(std::min<uint32_t>(fn, 0xFFFF));
  b.cmin = fcmin, b.cmax = fcmax, b.vmin = fvmin, b.vmax = fvmax, b.pmin = fpmin, b.pmax = fpmax;
  if (fn > 0) {
    b.cmean = static_cast<float>(fcsum / fn);
    b.vmean = static_cast<float>(fvsum / fn);
    b.pmean = static_cast<float>(fpsum / fn);
  }
  return b;
}
