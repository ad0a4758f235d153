#pragma once
// The accumulators of one device's ports over one period (a minute or an hour), held only up to
// the highest port folded so far: a 4-port chassis keeps 4, not 16. Ports past those read as
// empty.
#include <cstddef>
#include <memory>

#include "tTrendAccumulator.h"

class tTrendPorts {
 public:
  static constexpr size_t kPorts = 16;

  tTrendPorts() = default;
  tTrendPorts(tTrendPorts&&) noexcept = default;
  tTrendPorts& operator=(tTrendPorts&&) noexcept = default;

  // Ports held (indexes 0..size()-1); every other index is empty.
  size_t size() const { return fsize; }
  // The accumulator of index i (0..15), holding up to it first.
  tTrendAccumulator& at(size_t i);
  // True when nothing was folded for index i.
  bool empty(size_t i) const { return i >= fsize || fports[i].empty(); }
  // Only for i below size().
  const tTrendAccumulator& operator[](size_t i) const { return fports[i]; }

 private:
  std::unique_ptr<tTrendAccumulator[]> fports;
  size_t fsize = 0;
};
