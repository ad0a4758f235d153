/*
 * Grows the port array on demand, copying the held accumulators into a larger one.
 */
#include "tTrendPorts.h"

#include <algorithm>
#include <stdexcept>

tTrendAccumulator& tTrendPorts::at(size_t i) {
  if (i >= kPorts) throw std::out_of_range("trend port index");
  if (i >= fsize) {
    auto grown = std::make_unique<tTrendAccumulator[]>(i + 1);
    std::copy_n(fports.get(), fsize, grown.get());
    fports = std::move(grown);
    fsize = i + 1;
  }
  return fports[i];
}
